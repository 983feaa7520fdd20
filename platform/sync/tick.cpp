// Millisecond ticks from the boot-time clock.

#include "platform/sync/tick.h"

#include <time.h>

namespace velvica {

std::uint64_t GetTickCount64() {
    timespec now{};
    // The fallback clock does not advance during suspend on Linux.
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        ::clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 12 s and 345678901 ns give 12000 + 345 = 12345.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

std::uint32_t GetTickCount() {
    return static_cast<std::uint32_t>(GetTickCount64());
}

}  // namespace velvica
