#pragma once
// The functions a component library exports for activation and registration, and the
// macro that exports them. Component libraries are built with hidden visibility
// (velvica_add_component), so these are the only symbols they show.

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

#define VELVICA_COM_EXPORT extern "C" __attribute__((visibility("default")))

namespace velvica::com {

// Names and types as the loader looks them up with dlsym.
inline constexpr const char* kDllGetClassObjectName = "DllGetClassObject";
inline constexpr const char* kDllCanUnloadNowName = "DllCanUnloadNow";
inline constexpr const char* kDllRegisterServerName = "DllRegisterServer";
inline constexpr const char* kDllUnregisterServerName = "DllUnregisterServer";

using DllGetClassObjectFn = HRESULT (*)(const CLSID& clsid, const IID& iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

}  // namespace velvica::com

// The class factory for `clsid` as interface `iid` (normally IClassFactory), or
// CLASS_E_CLASSNOTAVAILABLE when the library does not serve that class.
VELVICA_COM_EXPORT velvica::HRESULT DllGetClassObject(const velvica::CLSID& clsid,
                                                      const velvica::IID& iid, void** object);
// S_OK when the library may be unloaded (no live objects, no server locks), else S_FALSE.
VELVICA_COM_EXPORT velvica::HRESULT DllCanUnloadNow();
// Add or remove the library's classes in the per-user component list.
VELVICA_COM_EXPORT velvica::HRESULT DllRegisterServer();
VELVICA_COM_EXPORT velvica::HRESULT DllUnregisterServer();
