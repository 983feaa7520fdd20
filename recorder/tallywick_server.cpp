// The Tallywick library's exports: its class object and whether it can be unloaded. The
// library is activated through the program's manifest only; it has no registration.

#include "platform/com/com_object.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/module_lock.h"
#include "platform/com/server_exports.h"
#include "recorder/tallywick_factory.h"
#include "recorder/tallywick_interface.h"

VELVICA_COM_EXPORT velvica::HRESULT DllGetClassObject(const velvica::CLSID& clsid,
                                                      const velvica::IID& iid, void** object) {
    if (object == nullptr)
        return velvica::E_POINTER;
    *object = nullptr;
    if (clsid != velvica::CLSID_Tallywick)
        return velvica::CLASS_E_CLASSNOTAVAILABLE;
    return velvica::CreateComObject<velvica::CTallywickFactory>(iid, object);
}

// S_FALSE while a recorder object (or a class object) is alive, S_OK otherwise.
VELVICA_COM_EXPORT velvica::HRESULT DllCanUnloadNow() {
    return velvica::com::ModuleCanUnloadNow();
}
