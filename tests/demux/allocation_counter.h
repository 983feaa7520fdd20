#pragma once

// Counts the heap allocations made through the global operator new on the calling thread
// while a ScopedAllocationCounter is alive. The replacement operators live in
// allocation_counter.cpp, a translation unit of its own in the test program.

#include <atomic>
#include <cstddef>

namespace velvica::demux::testing {

class ScopedAllocationCounter {
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter();
    ScopedAllocationCounter(const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator=(const ScopedAllocationCounter&) = delete;

    // Allocations counted since construction.
    std::size_t allocations() const noexcept { return allocations_.load(); }
    std::size_t bytes() const noexcept { return bytes_.load(); }

    // Called by the replacement operator new.
    static void Record(std::size_t size) noexcept;

private:
    ScopedAllocationCounter* previous_;
    std::atomic<std::size_t> allocations_{0};
    std::atomic<std::size_t> bytes_{0};
};

}  // namespace velvica::demux::testing
