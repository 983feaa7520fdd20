#pragma once
// ClassFactory<T> and the class table a component library serves from DllGetClassObject.
//
//     constexpr ClassEntry kClasses[] = {{kClsidThing, "Thing", &ServeClassFactory<CThing>}};
//     HRESULT DllGetClassObject(const CLSID& c, const IID& i, void** o) {
//         return GetClassObjectFromTable(kClasses, c, i, o);
//     }

#include <span>

#include "platform/com/com_object.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/module_lock.h"
#include "platform/com/unknown.h"

namespace velvica {

// Creates T objects with T's default constructor; aggregation is refused.
template <typename T>
class ClassFactory final : public ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        return CreateComObject<T>(iid, object);
    }

    HRESULT LockServer(bool lock) override {
        if (lock) {
            com::ModuleAddRef();
        } else {
            com::ModuleRelease();
        }
        return S_OK;
    }
};

// One class a library serves: its identifier, its name and how to get its class factory.
struct ClassEntry {
    CLSID clsid;
    const char* name;
    HRESULT (*getClassObject)(const IID& iid, void** object);
};

template <typename T>
HRESULT ServeClassFactory(const IID& iid, void** object) {
    return CreateComObject<ClassFactory<T>>(iid, object);
}

// DllGetClassObject over a table: E_POINTER for a null `object`, CLASS_E_CLASSNOTAVAILABLE
// for a class the table does not list.
inline HRESULT GetClassObjectFromTable(std::span<const ClassEntry> classes, const CLSID& clsid,
                                       const IID& iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    for (const ClassEntry& entry : classes) {
        if (entry.clsid == clsid)
            return entry.getClassObject(iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace velvica
