#pragma once
// ChunkRef, one run of received transport-stream bytes, and CChunkQueue, the FIFO of chunk
// references between two threads of the filter's pipeline.
//
// The queue works in one of two modes, fixed at construction:
//  - Ten-slot mode (the receiver's queue): every reference names one of the receiver's ten
//    slots by its index. Queued nodes come from a fixed pool (node i for slot i), so a push
//    allocates nothing. A busy map tells which slots are queued or being consumed: a slot is
//    busy from its Push until its Pop, and the producer only writes slots that are free.
//  - Heap mode (the demux chunk queue): every reference is a heap chunk (see NewHeapChunk)
//    that the queue owns while it is queued. Pop hands it to the consumer, who frees it;
//    Destroy frees what is still queued.
//
// Threads: one producer pushes, one consumer peeks and pops; every call takes the queue's
// lock, and the data event is signalled after every push.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/sync/critical_section.h"
#include "platform/sync/event.h"

namespace velvica {

struct ChunkRef {
    std::uint8_t* data = nullptr;
    // The filled length once handed over (the slot's capacity while a slot is being filled).
    std::int32_t byteCount = 0;
    // 0 to 9 for the receiver's slots; 0 for heap chunks.
    std::int32_t slotIndex = 0;
};

// Heap chunks: a ChunkRef and its bytes from one allocation, freed with FreeHeapChunk.
// NewHeapChunk copies `byteCount` bytes from `bytes` (none when null); throws std::bad_alloc.
ChunkRef* NewHeapChunk(const std::uint8_t* bytes, std::int32_t byteCount);
void FreeHeapChunk(ChunkRef* chunk);

struct HeapChunkDeleter {
    void operator()(ChunkRef* chunk) const { FreeHeapChunk(chunk); }
};
using HeapChunk = std::unique_ptr<ChunkRef, HeapChunkDeleter>;

class CChunkQueue {
public:
    enum class Mode : std::uint8_t { kTenSlot = 0, kHeap = 1 };
    static constexpr int kSlotCount = 10;

    struct PeekResult {
        ChunkRef* head = nullptr;  // the oldest queued reference; null when empty
        std::int32_t count = 0;
    };

    explicit CChunkQueue(Mode mode);
    // Destroy.
    ~CChunkQueue();
    CChunkQueue(const CChunkQueue&) = delete;
    CChunkQueue& operator=(const CChunkQueue&) = delete;

    // Appends `chunk` and signals the data event. Returns the lowest free slot index after
    // the push, or -1 when all ten are busy (heap mode: the busy map stays empty, so 0).
    // Ten-slot mode: a null reference, an index outside 0..9 or a slot that is already busy
    // is not queued (a slot can be in the queue only once). Heap mode: the queue owns the
    // heap chunk from here on; a null reference is not queued; when the node cannot be
    // allocated std::bad_alloc is thrown and the chunk stays the caller's.
    int Push(ChunkRef* chunk);
    // Heap mode: the same, for an owned chunk.
    void Push(HeapChunk chunk);

    // The lowest free slot index, or -1.
    int FirstFree() const;
    PeekResult Peek() const;
    // Removes the oldest reference and returns it (null when the queue is empty). Ten-slot
    // mode: its slot becomes free. Heap mode: the caller owns the chunk now (PopHeapChunk).
    // The referenced bytes are never touched.
    ChunkRef* Pop();
    // Heap mode: Pop, as an owned chunk.
    HeapChunk PopHeapChunk();
    // Empties the queue; in heap mode the queued chunks are freed. The queue stays usable.
    void Destroy();

    std::int32_t Count() const;
    bool IsBusy(int slotIndex) const;
    Mode GetMode() const { return mode_; }
    // Auto-reset, signalled after every push. Also set by whoever wants to wake the
    // consumer (the filter does at stop).
    Event& DataEvent() { return dataEvent_; }

private:
    struct Node {
        ChunkRef* chunk = nullptr;
        Node* next = nullptr;
    };

    int FirstFreeLocked() const;

    const Mode mode_;
    mutable CriticalSection lock_;
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    std::array<Node, kSlotCount> pool_{};
    std::int32_t count_ = 0;
    std::array<std::uint8_t, kSlotCount> busy_{};
    Event dataEvent_{EventReset::Auto, false};
};

}  // namespace velvica
