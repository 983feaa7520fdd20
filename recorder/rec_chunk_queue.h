#pragma once
// RecChunk, a run of received bytes on its way to the file, and RecChunkQueue, the queue that
// carries chunks from the receive thread to the writer thread in arrival order.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/sync/critical_section.h"

namespace velvica {

struct RecChunk {
    std::unique_ptr<std::byte[]> data;
    std::size_t capacity = 0;
    std::int64_t size = -1;  // bytes received; -1 while being filled
    std::uint32_t rate = 0;  // bytes per second measured for this chunk
};

// Allocates a chunk of `capacity` bytes (not cleared); throws std::bad_alloc.
std::unique_ptr<RecChunk> NewRecChunk(std::size_t capacity);

class RecChunkQueue {
public:
    RecChunkQueue() = default;
    RecChunkQueue(const RecChunkQueue&) = delete;
    RecChunkQueue& operator=(const RecChunkQueue&) = delete;

    void Push(std::unique_ptr<RecChunk> chunk);
    // Takes every queued chunk, oldest first.
    std::deque<std::unique_ptr<RecChunk>> TakeAll();
    std::size_t Count() const;

private:
    mutable CriticalSection lock_;
    std::deque<std::unique_ptr<RecChunk>> chunks_;
};

}  // namespace velvica
