#pragma once
// The module's lock count: live component objects plus LockServer locks of the library it
// is built into. The platform layer is linked statically into each component library with
// its symbols kept local, so every library (and the program) has a count of its own, which
// its DllCanUnloadNow reports.

#include <cstdint>

#include "platform/com/hresult.h"

namespace velvica::com {

void ModuleAddRef() noexcept;
void ModuleRelease() noexcept;
std::uint32_t ModuleLockCount() noexcept;

// S_OK when nothing holds the module, S_FALSE otherwise: the answer of DllCanUnloadNow.
HRESULT ModuleCanUnloadNow() noexcept;

}  // namespace velvica::com
