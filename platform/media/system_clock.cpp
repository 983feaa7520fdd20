// CSystemClock: the monotonic clock in 100-ns units.

#include "platform/media/system_clock.h"

#include <chrono>

namespace velvica {

HRESULT CSystemClock::GetTime(REFERENCE_TIME* time) {
    if (time == nullptr)
        return E_POINTER;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    *time = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
    return S_OK;
}

}  // namespace velvica
