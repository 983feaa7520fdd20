// Sleeping.

#include "platform/sync/sleep.h"

#include <chrono>
#include <thread>

#include "platform/sync/waitable.h"

namespace velvica {

void Sleep(std::uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    // Tested apart because 0xFFFFFFFF taken as milliseconds would end after about 49.7 days.
    if (ms == INFINITE) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace velvica
