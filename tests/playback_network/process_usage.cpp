/*
 * Takes one snapshot of the process by trimming the heap first, then asking the allocator and
 * reading /proc/self, so that the resident figure comes after the trim.
 */
#include "tests/playback_network/process_usage.h"

#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace velvica::testing {
namespace {

int CountEntries(const char* folder) {
    std::error_code error;
    int count = 0;
    // The error_code forms do not throw: a folder that cannot be opened counts as 0, and a failing
    // step ends the count.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        ++count;
    return count;
}

std::int64_t ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::int64_t kb = 0;
            status >> kb;
            return kb;
        }
        // Drops the rest of the line, so that the next word read is again a key.
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

}  // namespace

ProcessUsage ReadProcessUsage() {
    malloc_trim(0);
    const struct mallinfo2 heap = mallinfo2();
    ProcessUsage usage;
    // Adds the bytes in use in the arenas to those in separately mapped blocks.
    usage.heapInUseKb = static_cast<std::int64_t>((heap.uordblks + heap.hblkhd) / 1024);
    usage.threads = CountEntries("/proc/self/task");
    // The iterator's own descriptor is open while it counts.
    usage.descriptors = CountEntries("/proc/self/fd") - 1;
    usage.residentKb = ResidentKb();
    return usage;
}

std::ostream& operator<<(std::ostream& out, const ProcessUsage& usage) {
    return out << usage.threads << " threads, " << usage.descriptors << " descriptors, "
               << usage.residentKb << " kB resident, " << usage.heapInUseKb << " kB heap in use";
}

}  // namespace velvica::testing
