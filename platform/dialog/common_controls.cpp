/*
 * Accepts or refuses the initialisation by the argument's size alone, unless tests have set the
 * failure flag.
 */
#include "platform/dialog/common_controls.h"

#include <atomic>

namespace velvica {

namespace {
// Relaxed order is enough, since the flag publishes no other data.
std::atomic<bool> injectedFailure{false};
}  // namespace

bool InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    if (init == nullptr || init->dwSize != sizeof(INITCOMMONCONTROLSEX))
        return false;
    return !injectedFailure.load(std::memory_order_relaxed);
}

namespace dialog_testing {
void FailCommonControlsInit(bool fail) {
    injectedFailure.store(fail, std::memory_order_relaxed);
}
}  // namespace dialog_testing

}  // namespace velvica
