#pragma once
// What the test process holds right now: its threads, its open file descriptors and its
// resident memory (from /proc/self), and the heap memory its allocations hold (from the C
// library's allocator, whose own free lists do not count).

#include <cstdint>
#include <ostream>

namespace velvica::testing {

struct ProcessUsage {
    int threads = 0;
    int descriptors = 0;
    std::int64_t residentKb = 0;
    std::int64_t heapInUseKb = 0;
};

// First hands the allocator's free memory back to the system, so that the resident memory
// shows what is used rather than what the allocator kept after earlier peaks.
ProcessUsage ReadProcessUsage();

std::ostream& operator<<(std::ostream& out, const ProcessUsage& usage);

}  // namespace velvica::testing
