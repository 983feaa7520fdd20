// The Kestrane library's exports: its class objects, whether it can be unloaded, and its
// registration in the per-user component list.

#include "filter/shell/push_source_udp.h"
#include "filter/shell/udp_filter_prop.h"
#include "filter/shell/udp_multicast.h"
#include "platform/com/class_factory.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/module_lock.h"
#include "platform/com/registration.h"
#include "platform/com/server_exports.h"

namespace {

using velvica::CLSID_Kestrane;
using velvica::CLSID_KestraneProperties;

// The classes served: the filter and its property page. Both are created without an outer
// object (their factories refuse aggregation).
constexpr velvica::ClassEntry kClasses[] = {
    {CLSID_Kestrane, "Kestrane (Velvica)", &velvica::ServeClassFactory<velvica::CPushSourceUdp>},
    {CLSID_KestraneProperties, "Filter Properties",
     &velvica::ServeClassFactory<velvica::CUdpFilterProp>},
};

constexpr velvica::com::ClassRegistration kRegistrations[] = {
    {CLSID_Kestrane, "Kestrane (Velvica)"},
    {CLSID_KestraneProperties, "Filter Properties"},
};

const void* ThisModule() {
    return reinterpret_cast<const void*>(&DllRegisterServer);
}

}  // namespace

VELVICA_COM_EXPORT velvica::HRESULT DllGetClassObject(const velvica::CLSID& clsid,
                                                      const velvica::IID& iid, void** object) {
    return velvica::GetClassObjectFromTable(kClasses, clsid, iid, object);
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
