// A component library for the activation tests: one class (kTestObjectClsid) implementing
// ITestObject, served through the class table, with registration.

#include "tests/platform/test_component.h"
#include "platform/com/class_factory.h"
#include "platform/com/com_object.h"
#include "platform/com/module_lock.h"
#include "platform/com/registration.h"
#include "platform/com/server_exports.h"
#include "platform/debug/debug_output.h"

namespace {

using namespace velvica;
using velvica::testing::ITestObject;

// An activation test can follow the lifetime of an instance from outside the library: construction
// and destruction each send a fixed text to the debug output, and ModuleLocks reads the lock count
// from inside the library.
class CTestObject final : public ComObject<ITestObject> {
public:
    CTestObject() { OutputDebugStringA(velvica::testing::kCreatedText); }
    ~CTestObject() override { OutputDebugStringA(velvica::testing::kDestroyedText); }

    std::int32_t Add(std::int32_t a, std::int32_t b) override { return a + b; }
    std::uint32_t ModuleLocks() override { return com::ModuleLockCount(); }
};

// A row ties an identifier to the ServeClassFactory instantiation for its class. DllGetClassObject
// searches this table, while registration works from kRegistrations, so a new class needs a row in
// both.
constexpr ClassEntry kClasses[] = {
    {velvica::testing::kTestObjectClsid, "Test object", &ServeClassFactory<CTestObject>},
};

constexpr com::ClassRegistration kRegistrations[] = {
    {velvica::testing::kTestObjectClsid, "Test object"},
};

// The address of an exported function stands for the library, so the function named here must be
// one that this library itself defines. Registering and unregistering both pass it, with the same
// list.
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
