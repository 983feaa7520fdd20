// The Tallywick library's exports: its class object and whether it can be unloaded. The
// library is activated through the program's manifest only; it has no registration.

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/module_lock.h"
#include "platform/com/server_exports.h"

VELVICA_COM_EXPORT velvica::HRESULT DllGetClassObject(const velvica::CLSID&, const velvica::IID&,
                                                      void** object) {
    if (object == nullptr)
        return velvica::E_POINTER;
    *object = nullptr;
    // The recorder class is not served yet.
    return velvica::CLASS_E_CLASSNOTAVAILABLE;
}

VELVICA_COM_EXPORT velvica::HRESULT DllCanUnloadNow() {
    return velvica::com::ModuleCanUnloadNow();
}
