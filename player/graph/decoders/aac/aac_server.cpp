// The AAC decoder library's exports: its class object, whether it can be unloaded, and its
// registration in the per-user component list.

#include "platform/com/class_factory.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/module_lock.h"
#include "platform/com/registration.h"
#include "platform/com/server_exports.h"
#include "player/graph/decoders/aac/aac_decoder.h"
#include "player/graph/graph_interfaces.h"

namespace {

using velvica::player::graph::CAacDecoder;
using velvica::player::graph::CLSID_AacDecoder;

// Connects the AAC decoder filter to the component system through two tables: one answers requests
// for class objects, the other is written to or removed from the per-user list.
constexpr velvica::ClassEntry kClasses[] = {
    {CLSID_AacDecoder, "AAC decoder", &velvica::ServeClassFactory<CAacDecoder>},
};

// Has to name the same class ids as kClasses: an id listed only here would be registered, but
// DllGetClassObject would find no factory for it.
constexpr velvica::com::ClassRegistration kRegistrations[] = {
    {CLSID_AacDecoder, "AAC decoder"},
};

const void* ThisModule() {
    // The address of a function defined in this library stands for the library, so registering and
    // unregistering refer to the same module.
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
