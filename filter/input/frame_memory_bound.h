#pragma once
// FrameMemoryBound: the limit on the memory that the queued frames of one filter's output
// queues may take together. While a graph is paused its pins take nothing, but reception and
// demultiplexing go on; without a bound a long pause would fill the memory. The queues count
// what they hold here; once the total is above the limit, the oldest frames (over all
// queues) are dropped (TrimOldestFrames in sample_queue.h) and counted.

#include <atomic>
#include <cstdint>

namespace velvica {

class FrameMemoryBound {
public:
    // 1 GiB: minutes of a high-rate channel.
    static constexpr std::int64_t kDefaultLimit = std::int64_t{1} << 30;

    explicit FrameMemoryBound(std::int64_t limit = kDefaultLimit) : limit_(limit) {}
    FrameMemoryBound(const FrameMemoryBound&) = delete;
    FrameMemoryBound& operator=(const FrameMemoryBound&) = delete;

    // Values below 1 are taken as 1 (then no frame stays queued).
    void SetLimit(std::int64_t bytes) noexcept {
        limit_.store(bytes < 1 ? 1 : bytes, std::memory_order_relaxed);
    }
    std::int64_t Limit() const noexcept { return limit_.load(std::memory_order_relaxed); }

    // Bytes held by the queues now.
    std::int64_t Held() const noexcept { return held_.load(std::memory_order_relaxed); }
    bool Exceeded() const noexcept { return Held() > Limit(); }

    // Frames and bytes dropped so far.
    std::uint64_t DroppedFrames() const noexcept {
        return droppedFrames_.load(std::memory_order_relaxed);
    }
    std::uint64_t DroppedBytes() const noexcept {
        return droppedBytes_.load(std::memory_order_relaxed);
    }

    // For the queues.
    void Add(std::int64_t bytes) noexcept { held_.fetch_add(bytes, std::memory_order_relaxed); }
    void Remove(std::int64_t bytes) noexcept { held_.fetch_sub(bytes, std::memory_order_relaxed); }
    void CountDrop(std::int64_t bytes) noexcept {
        droppedFrames_.fetch_add(1, std::memory_order_relaxed);
        droppedBytes_.fetch_add(static_cast<std::uint64_t>(bytes), std::memory_order_relaxed);
    }
    // The queue order of the next frame pushed anywhere.
    std::uint64_t NextSequence() noexcept {
        return sequence_.fetch_add(1, std::memory_order_relaxed);
    }

private:
    std::atomic<std::int64_t> limit_;
    std::atomic<std::int64_t> held_{0};
    std::atomic<std::uint64_t> droppedFrames_{0};
    std::atomic<std::uint64_t> droppedBytes_{0};
    std::atomic<std::uint64_t> sequence_{0};
};

}  // namespace velvica
