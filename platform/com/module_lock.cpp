// The module's lock count.

#include "platform/com/module_lock.h"

#include <atomic>

namespace velvica::com {

namespace {
// Counts what keeps the module loaded; ModuleCanUnloadNow answers S_OK at zero, so each
// ModuleAddRef needs one matching ModuleRelease.
std::atomic<std::uint32_t> moduleLocks{0};
}  // namespace

void ModuleAddRef() noexcept {
    moduleLocks.fetch_add(1, std::memory_order_relaxed);
}

void ModuleRelease() noexcept {
    // Pairs with the acquire load in ModuleLockCount: a thread that reads zero also sees the work
    // done before the releases.
    moduleLocks.fetch_sub(1, std::memory_order_acq_rel);
}

std::uint32_t ModuleLockCount() noexcept {
    return moduleLocks.load(std::memory_order_acquire);
}

HRESULT ModuleCanUnloadNow() noexcept {
    return ModuleLockCount() == 0 ? S_OK : S_FALSE;
}

}  // namespace velvica::com
