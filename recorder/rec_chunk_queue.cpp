// RecChunkQueue: a locked FIFO of chunks.

#include "recorder/rec_chunk_queue.h"

#include <utility>

namespace velvica {

// Allocates chunks and passes their ownership between threads through a deque under one lock, Push
// appending and TakeAll emptying it.
std::unique_ptr<RecChunk> NewRecChunk(std::size_t capacity) {
    auto chunk = std::make_unique<RecChunk>();
    chunk->data = std::make_unique_for_overwrite<std::byte[]>(capacity);
    chunk->capacity = capacity;
    return chunk;
}

void RecChunkQueue::Push(std::unique_ptr<RecChunk> chunk) {
    AutoLock guard(lock_);
    chunks_.push_back(std::move(chunk));
}

std::deque<std::unique_ptr<RecChunk>> RecChunkQueue::TakeAll() {
    std::deque<std::unique_ptr<RecChunk>> taken;
    AutoLock guard(lock_);
    // Swapping with an empty deque holds the lock only briefly, however many chunks wait, and
    // leaves the queue empty.
    taken.swap(chunks_);
    return taken;
}

std::size_t RecChunkQueue::Count() const {
    AutoLock guard(lock_);
    return chunks_.size();
}

}  // namespace velvica
