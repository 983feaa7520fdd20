// CChunkQueue: a linked FIFO under a lock, with a fixed node pool in ten-slot mode.

#include "filter/input/chunk_queue.h"

#include <cstring>
#include <new>

namespace velvica {

namespace {

// A heap chunk's ChunkRef sits in front of its bytes.
constexpr std::size_t kHeapHeader = (sizeof(ChunkRef) + alignof(std::max_align_t) - 1) /
                                    alignof(std::max_align_t) * alignof(std::max_align_t);

}  // namespace

// A zero or negative `byteCount` gives an empty chunk. With null `bytes` the space is still
// reserved and counted, but its contents are not set.
ChunkRef* NewHeapChunk(const std::uint8_t* bytes, std::int32_t byteCount) {
    const std::size_t size = byteCount > 0 ? static_cast<std::size_t>(byteCount) : 0;
    auto* block = static_cast<std::uint8_t*>(::operator new(kHeapHeader + size));
    auto* chunk = new (block) ChunkRef{block + kHeapHeader, static_cast<std::int32_t>(size), 0};
    if (bytes != nullptr && size > 0)
        std::memcpy(chunk->data, bytes, size);
    return chunk;
}

// The ChunkRef lies at the start of the allocation, so deleting its address releases the bytes as
// well.
void FreeHeapChunk(ChunkRef* chunk) {
    if (chunk == nullptr)
        return;
    chunk->~ChunkRef();
    ::operator delete(static_cast<void*>(chunk));
}

CChunkQueue::CChunkQueue(Mode mode) : mode_(mode) {}

CChunkQueue::~CChunkQueue() {
    Destroy();
}

int CChunkQueue::Push(ChunkRef* chunk) {
    int firstFree = -1;
    {
        AutoLock lock(lock_);
        if (chunk == nullptr)
            return FirstFreeLocked();
        Node* node = nullptr;
        if (mode_ == Mode::kHeap) {
            node = new Node{};
        } else {
            const std::int32_t index = chunk->slotIndex;
            // Node i belongs to slot i, so queuing a busy slot again would relink a node that is
            // still in the list.
            if (index < 0 || index >= kSlotCount || busy_[static_cast<std::size_t>(index)] != 0)
                return FirstFreeLocked();
            busy_[static_cast<std::size_t>(index)] = 1;
            node = &pool_[static_cast<std::size_t>(index)];
        }
        node->chunk = chunk;
        node->next = nullptr;
        if (tail_ == nullptr)
            head_ = node;
        else
            tail_->next = node;
        tail_ = node;
        ++count_;
        firstFree = FirstFreeLocked();
    }
    // Set after the lock is released, so the woken consumer does not run straight into it. Refused
    // pushes return earlier and signal nothing.
    dataEvent_.Set();
    return firstFree;
}

// In ten-slot mode the chunk is not queued and is freed together with the parameter.
void CChunkQueue::Push(HeapChunk chunk) {
    if (mode_ != Mode::kHeap || !chunk)
        return;
    // Ownership is given up only after Push returns: if it throws, `chunk` still frees the memory.
    // The consumer may already have freed the chunk by then, so it must not be dereferenced here.
    Push(chunk.get());
    (void)chunk.release();  // the queue owns it now
}

int CChunkQueue::FirstFree() const {
    AutoLock lock(lock_);
    return FirstFreeLocked();
}

int CChunkQueue::FirstFreeLocked() const {
    for (int i = 0; i < kSlotCount; ++i) {
        if (busy_[static_cast<std::size_t>(i)] == 0)
            return i;
    }
    return -1;
}

// The reference stays queued and its slot stays busy, so the bytes can be read before Pop.
CChunkQueue::PeekResult CChunkQueue::Peek() const {
    AutoLock lock(lock_);
    return {head_ != nullptr ? head_->chunk : nullptr, count_};
}

ChunkRef* CChunkQueue::Pop() {
    AutoLock lock(lock_);
    if (count_ <= 0 || head_ == nullptr)
        return nullptr;
    Node* node = head_;
    ChunkRef* chunk = node->chunk;
    head_ = node->next;
    if (head_ == nullptr)
        tail_ = nullptr;
    --count_;
    if (mode_ == Mode::kHeap) {
        delete node;
    } else {
        // From here the producer may refill the slot, so the consumer must be done with its bytes.
        // `slotIndex` must not change while queued, or the wrong slot would be freed.
        busy_[static_cast<std::size_t>(chunk->slotIndex)] = 0;
        node->chunk = nullptr;
        node->next = nullptr;
    }
    return chunk;
}

HeapChunk CChunkQueue::PopHeapChunk() {
    if (mode_ != Mode::kHeap)
        return nullptr;
    return HeapChunk(Pop());
}

void CChunkQueue::Destroy() {
    // Held across the whole loop so that no push slips in between. Pop takes the same lock again,
    // which requires a lock that its owner can re-enter.
    AutoLock lock(lock_);
    while (ChunkRef* chunk = Pop()) {
        if (mode_ == Mode::kHeap)
            FreeHeapChunk(chunk);
    }
    busy_.fill(0);
}

std::int32_t CChunkQueue::Count() const {
    AutoLock lock(lock_);
    return count_;
}

bool CChunkQueue::IsBusy(int slotIndex) const {
    if (slotIndex < 0 || slotIndex >= kSlotCount)
        return false;
    AutoLock lock(lock_);
    return busy_[static_cast<std::size_t>(slotIndex)] != 0;
}

}  // namespace velvica
