// Activation end to end: a manifest written into a temporary folder names the test component
// library (and some broken ones); objects are created by class identifier, used through
// their vtables from this module, released, and their libraries unloaded.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/class_factory.h"
#include "platform/com/com_object.h"
#include "platform/com/component_paths.h"
#include "platform/com/server_exports.h"
#include "platform/debug/debug_output.h"
#include "tests/platform/test_component.h"
#include "tests/platform/test_support.h"

namespace velvica {
namespace {

using velvica::testing::ITestObject;
using velvica::testing::kTestObjectClsid;
using velvica::testing::kUnservedClsid;

// The fixture builds a small installation in a temporary folder: a copy of the component library,
// two unusable libraries and a manifest that maps class identifiers to them. Tests then go through
// CoCreateInstance, which leads from the identifier to a library, its factory and an object, and
// they follow the effects through results, debug texts and whether the library is still mapped.
// The manifest path, the loaded libraries and the registered class objects belong to the process,
// not to the fixture. A test must therefore release its objects before TearDown, which expects the
// component library to be unloadable.
constexpr CLSID kMissingLibraryClsid = MakeGuid("{6F1C2A8E-3B7D-4E52-9A10-5C2D7E8F9A10}");
constexpr CLSID kNotALibraryClsid = MakeGuid("{6F1C2A8E-3B7D-4E52-9A10-5C2D7E8F9A11}");
constexpr CLSID kNoExportsClsid = MakeGuid("{6F1C2A8E-3B7D-4E52-9A10-5C2D7E8F9A12}");
// Appears in no manifest entry. Class and interface identifiers share one type, so it also serves
// as an interface that nothing implements.
constexpr CLSID kUnlistedClsid = MakeGuid("{6F1C2A8E-3B7D-4E52-9A10-5C2D7E8F9AFF}");

bool IsLoaded(const std::string& path) {
    // RTLD_NOLOAD gives a handle only if the library is already mapped, so asking does not load
    // it. A handle obtained this way counts as a reference and has to be closed, or the check
    // itself would keep the library loaded.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    ::dlclose(handle);
    return true;
}

class ActivationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The library is used from a copy in the temporary folder, named by a relative path.
        componentPath_ = dir_ / "components/libtest_component.so";
        // copy_file does not create parent folders, so this must come first.
        std::filesystem::create_directories(dir_ / "components");
        std::filesystem::copy_file(VELVICA_TEST_COMPONENT, componentPath_);
        std::filesystem::copy_file(VELVICA_TEST_PLAIN_LIBRARY, dir_ / "libplain.so");
        // The file exists but has no ELF header, so the loader refuses it; that is a different
        // failure from a missing file.
        dir_.Write("notalibrary.so", std::string(200, 'x'));
        WriteManifest("");
        com::SetManifestPath(dir_ / "velvica.manifest");
    }

    // Runs after the locals of the test body are gone, so their ComPtrs no longer hold the
    // library. A reference leaked by a test shows up here as a library that is still loaded.
    void TearDown() override {
        CoFreeUnusedLibraries();
        EXPECT_FALSE(IsLoaded(componentPath_));
        com::SetManifestPath("");
    }

    void WriteManifest(const std::string& extra) {
        dir_.Write("velvica.manifest",
                   "# test manifest\n"
                   "library components/libtest_component.so\n"
                   "    class " +
                       GuidToString(kTestObjectClsid) +
                       " Test object\n"
                       "    class " +
                       GuidToString(kUnservedClsid) +
                       " Not served\n"
                       "library missing/libnothere.so\n"
                       "    class " +
                       GuidToString(kMissingLibraryClsid) +
                       " Missing library\n"
                       "library notalibrary.so\n"
                       "    class " +
                       GuidToString(kNotALibraryClsid) +
                       " Not a library\n"
                       "library libplain.so\n"
                       "    class " +
                       GuidToString(kNoExportsClsid) + " No exports\n" + extra);
    }

    // Uses EXPECT because ASSERT needs a function returning void. After a failure the caller gets
    // an empty pointer, so tests check it before use where that matters.
    ComPtr<ITestObject> Create() {
        ComPtr<ITestObject> object;
        EXPECT_EQ(CoCreateInstance(kTestObjectClsid, nullptr, CLSCTX_INPROC_SERVER, &object), S_OK);
        return object;
    }

    // Must stay ahead of dataHome_, whose initialiser reads it; members are initialised in the
    // order of declaration.
    velvica::testing::TempDir dir_;
    velvica::testing::ScopedEnv dataHome_{"XDG_DATA_HOME", dir_ / "data"};
    std::string componentPath_;
};

TEST_F(ActivationTest, CreatesObjectByClassIdentifier) {
    const DebugCapture capture;
    const ComPtr<ITestObject> object = Create();
    ASSERT_TRUE(object);
    EXPECT_EQ(object->Add(2, 3), 5);
    // Comparing the whole list also proves that one request creates one object and not more.
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{velvica::testing::kCreatedText});
    const std::vector<std::string> loaded = com::LoadedLibraries();
    ASSERT_EQ(loaded.size(), 1u);
    // Compares the files themselves, since the two paths may be spelled differently.
    EXPECT_TRUE(std::filesystem::equivalent(loaded[0], componentPath_));
}

struct FailureCase {
    const char* label;
    CLSID clsid;
    HRESULT expected;
    const char* debugText;  // part of the debug output expected, or null
};

TEST_F(ActivationTest, FailuresGiveClearResults) {
    const FailureCase cases[] = {
        {"unknown class", kUnlistedClsid, REGDB_E_CLASSNOTREG, nullptr},
        {"library does not serve the class", kUnservedClsid, CLASS_E_CLASSNOTAVAILABLE, nullptr},
        {"library missing", kMissingLibraryClsid, CO_E_DLLNOTFOUND,
         "cannot open shared object file"},
        {"not a library", kNotALibraryClsid, CO_E_DLLNOTFOUND, "notalibrary.so"},
        {"library without DllGetClassObject", kNoExportsClsid, CO_E_ERRORINDLL,
         "does not export DllGetClassObject"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh capture for each case, so text from an earlier failure cannot satisfy a later
        // check.
        const DebugCapture capture;
        // Starts as a non-null value, so the null check below proves that the failing call cleared
        // it.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_ALL, ITestObject::kIid, &object),
                  c.expected);
        EXPECT_EQ(object, nullptr);
        if (c.debugText != nullptr) {
            EXPECT_TRUE(capture.Contains(c.debugText)) << capture.Joined();
        }
    }
    // This library loads properly and fails only at the export lookup, so the failure path has to
    // let go of it again.
    EXPECT_FALSE(IsLoaded(dir_ / "libplain.so"));
}

TEST_F(ActivationTest, BadArgumentsAndRefusedRequests) {
    EXPECT_EQ(CoCreateInstance(kTestObjectClsid, nullptr, CLSCTX_INPROC_SERVER, ITestObject::kIid,
                               nullptr),
              E_POINTER);
    void* object = reinterpret_cast<void*>(1);
    // Asks only for a server in another process. The manifest offers libraries for this process,
    // so the class counts as not registered even though it is listed.
    EXPECT_EQ(CoCreateInstance(kTestObjectClsid, nullptr, CLSCTX_LOCAL_SERVER, ITestObject::kIid,
                               &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);

    const ComPtr<ITestObject> outer = Create();
    // A non-null outer object asks for aggregation, which the class refuses.
    EXPECT_EQ(CoCreateInstance(kTestObjectClsid, outer.Get(), CLSCTX_INPROC_SERVER,
                               ITestObject::kIid, &object),
              CLASS_E_NOAGGREGATION);

    // An interface the class does not have: the new object is destroyed again.
    const DebugCapture capture;
    // The object is created before its interface is asked for, so failure shows as a created text
    // followed by a destroyed one.
    EXPECT_EQ(CoCreateInstance(kTestObjectClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory,
                               &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{velvica::testing::kCreatedText,
                                                         velvica::testing::kDestroyedText}));
}

// Calls through raw slots, as a separately built module would, so reordering the virtual functions
// fails here even if everything still compiles.
TEST_F(ActivationTest, UnknownVtableSlotsAreQueryInterfaceAddRefRelease) {
    ComPtr<ITestObject> object = Create();
    ASSERT_TRUE(object);
    void* const self = object.Get();
    // The first word of the object is its vtable pointer. The slot types below take the object as
    // an explicit first argument, which is how a member call passes it.
    void** const vtable = *static_cast<void***>(self);

    using QueryInterfaceSlot = HRESULT (*)(void*, const IID&, void**);
    using CountSlot = std::uint32_t (*)(void*);
    using AddSlot = std::int32_t (*)(void*, std::int32_t, std::int32_t);
    const auto queryInterface = reinterpret_cast<QueryInterfaceSlot>(vtable[0]);
    const auto addRef = reinterpret_cast<CountSlot>(vtable[1]);
    const auto release = reinterpret_cast<CountSlot>(vtable[2]);
    const auto add = reinterpret_cast<AddSlot>(vtable[3]);

    // The ComPtr holds one reference, so AddRef gives 2 and Release returns to 1.
    EXPECT_EQ(addRef(self), 2u);
    EXPECT_EQ(release(self), 1u);
    void* unknown = nullptr;
    ASSERT_EQ(queryInterface(self, IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, self);
    // A successful QueryInterface added a reference; giving it back leaves the ComPtr's own.
    EXPECT_EQ(release(self), 1u);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(queryInterface(self, kUnlistedClsid, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(add(self, 40, 2), 42);
}

TEST_F(ActivationTest, LastReleaseFreesObjectAndLibraryStaysWhileInUse) {
    const DebugCapture capture;
    ComPtr<ITestObject> object = Create();
    ASSERT_TRUE(object);
    EXPECT_EQ(object->ModuleLocks(), 1u);  // the object; the factory is gone
    ComPtr<ITestObject> second = Create();
    EXPECT_EQ(second->ModuleLocks(), 2u);
    second.Reset();

    CoFreeUnusedLibraries();  // an object is alive: the library stays
    EXPECT_TRUE(IsLoaded(componentPath_));
    EXPECT_EQ(object->Add(1, 1), 2);

    // This extra handle keeps the code mapped, so canUnloadNow can still be called after the last
    // object is gone. It is closed before the final CoFreeUnusedLibraries, which otherwise could
    // not unmap the library.
    void* library = ::dlopen(componentPath_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    const auto canUnloadNow =
        reinterpret_cast<com::DllCanUnloadNowFn>(::dlsym(library, com::kDllCanUnloadNowName));
    ASSERT_NE(canUnloadNow, nullptr);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    // Released by hand to see the count reach 0. The ComPtr still holds the old pointer, so it is
    // detached next; otherwise its destructor would release a destroyed object.
    EXPECT_EQ(object.Get()->Release(), 0u);  // the last reference: the object is gone
    (void)object.Detach();
    EXPECT_EQ(canUnloadNow(), S_OK);
    ::dlclose(library);
    const std::vector<std::string> texts = capture.Texts();
    // One text for `second`, one for `object`.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), velvica::testing::kDestroyedText), 2);

    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(componentPath_));
    EXPECT_TRUE(com::LoadedLibraries().empty());
}

TEST_F(ActivationTest, LastUninitializeUnloadsUnusedLibraries) {
    EXPECT_EQ(CoInitialize(), S_OK);
    // S_FALSE means already initialised, but the call still counts and needs its own
    // CoUninitialize. The count goes 2, 1, 0, and the unload comes with the last step.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    // The object is released at once, yet its library stays loaded until something frees unused
    // ones.
    Create().Reset();
    EXPECT_TRUE(IsLoaded(componentPath_));
    CoUninitialize();
    EXPECT_TRUE(IsLoaded(componentPath_));  // still initialised once
    CoUninitialize();
    EXPECT_FALSE(IsLoaded(componentPath_));
    CoUninitialize();  // unmatched: ignored
}

TEST_F(ActivationTest, ManifestWithGarbageStillServesItsGoodEntries) {
    // Replaces the file after SetUp has set its path. The complaint is captured during Create, so
    // the manifest is read on activation and not when the path is set.
    WriteManifest("this is not a manifest line\nclass {nonsense}\n\x01\x02\x03\n");
    const DebugCapture capture;
    EXPECT_TRUE(Create());
    EXPECT_TRUE(capture.Contains("velvica.manifest:11: not a library or class line"))
        << capture.Joined();
}

// A class of this program, registered ahead of the manifest.
class CLocalObject final : public ComObject<ITestObject> {
public:
    // Multiplies where the library's class adds, so Add(6, 7) tells who served the request: 42
    // from here, 13 from the library.
    std::int32_t Add(std::int32_t a, std::int32_t b) override { return a * b; }
    std::uint32_t ModuleLocks() override { return 0; }
};

TEST_F(ActivationTest, ClassObjectsOfTheProgramComeFirst) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CreateComObject<ClassFactory<CLocalObject>>(IID_IClassFactory, factory.PutVoid()),
              S_OK);
    std::uint32_t cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kTestObjectClsid, factory.Get(), &cookie), S_OK);
    EXPECT_EQ(Create()->Add(6, 7), 42);
    EXPECT_TRUE(com::LoadedLibraries().empty());
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    // A cookie is good for one revocation.
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
    // With the registration gone, the same identifier leads to the manifest again.
    EXPECT_EQ(Create()->Add(6, 7), 13);
    EXPECT_EQ(CoRegisterClassObject(kTestObjectClsid, nullptr, &cookie), E_INVALIDARG);
}

// Each user drops its object on every pass, so the library can become unused and be unloaded again
// and again while other threads are activating it. An unload at the wrong moment would show as a
// failed creation, a wrong sum or a crash.
TEST_F(ActivationTest, ConcurrentActivationWhileUnusedLibrariesAreFreed) {
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread freer([&] {
        while (!stop)
            CoFreeUnusedLibraries();
    });
    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t) {
        users.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                ComPtr<ITestObject> object;
                // The order matters: Add is reached only after creation succeeded, so an empty
                // pointer is never called.
                if (CoCreateInstance(kTestObjectClsid, nullptr, CLSCTX_INPROC_SERVER, &object) !=
                        S_OK ||
                    object->Add(i, 1) != i + 1) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& user : users)
        user.join();
    // Set only after the users have finished, so freeing competes with them for the whole run.
    stop = true;
    freer.join();
    EXPECT_EQ(failures, 0);
}

TEST(ComponentLibrariesTest, ExportOnlyTheComponentEntryPoints) {
    for (const char* path : {VELVICA_KESTRANE_LIBRARY, VELVICA_TALLYWICK_LIBRARY}) {
        SCOPED_TRACE(path);
        void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        const auto getClassObject = reinterpret_cast<com::DllGetClassObjectFn>(
            ::dlsym(library, com::kDllGetClassObjectName));
        const auto canUnloadNow =
            reinterpret_cast<com::DllCanUnloadNowFn>(::dlsym(library, com::kDllCanUnloadNowName));
        ASSERT_NE(getClassObject, nullptr);
        ASSERT_NE(canUnloadNow, nullptr);
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(getClassObject(kUnlistedClsid, IID_IClassFactory, &object),
                  CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(object, nullptr);
        // The refused request must leave no lock behind, or the library could never be unloaded.
        EXPECT_EQ(canUnloadNow(), S_OK);
        // The platform layer inside stays private to the library.
        EXPECT_EQ(::dlsym(library, "velvica_debug_hub"), nullptr);
        // The mangled name of velvica::OutputDebugStringA(const char*). dlsym also searches the
        // library's dependencies, so null means that none of them exports it either.
        EXPECT_EQ(::dlsym(library, "_ZN7velvica18OutputDebugStringAEPKc"), nullptr);
        ::dlclose(library);
    }
}

}  // namespace
}  // namespace velvica
