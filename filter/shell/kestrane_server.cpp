// The Kestrane library's exports: its class objects, whether it can be unloaded, and its
// registration in the per-user component list.

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/module_lock.h"
#include "platform/com/registration.h"
#include "platform/com/server_exports.h"

namespace {

using velvica::MakeGuid;

constexpr velvica::CLSID kClsidKestrane = MakeGuid("{43D69FEF-B6A3-4E7E-9949-8EDEDC06CF11}");
constexpr velvica::CLSID kClsidFilterProperties =
    MakeGuid("{8E4B40BD-5ECC-467F-8B71-808338F75A15}");

constexpr velvica::com::ClassRegistration kRegistrations[] = {
    {kClsidKestrane, "Kestrane (Velvica)"},
    {kClsidFilterProperties, "Filter Properties"},
};

const void* ThisModule() {
    return reinterpret_cast<const void*>(&DllRegisterServer);
}

}  // namespace

VELVICA_COM_EXPORT velvica::HRESULT DllGetClassObject(const velvica::CLSID&, const velvica::IID&,
                                                      void** object) {
    if (object == nullptr)
        return velvica::E_POINTER;
    *object = nullptr;
    // The filter and its property page are not served yet.
    return velvica::CLASS_E_CLASSNOTAVAILABLE;
}

VELVICA_COM_EXPORT velvica::HRESULT DllCanUnloadNow() {
    return velvica::com::ModuleCanUnloadNow();
}

VELVICA_COM_EXPORT velvica::HRESULT DllRegisterServer() {
    return velvica::com::RegisterModuleClasses(ThisModule(), kRegistrations);
}

VELVICA_COM_EXPORT velvica::HRESULT DllUnregisterServer() {
    return velvica::com::UnregisterModuleClasses(ThisModule(), kRegistrations);
}
