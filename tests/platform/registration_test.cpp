// Registration in the per-user component list: the helpers, and a component library's own
// DllRegisterServer / DllUnregisterServer followed by activation through the list.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/component_list.h"
#include "platform/com/component_paths.h"
#include "platform/com/registration.h"
#include "platform/com/server_exports.h"
#include "tests/platform/test_component.h"
#include "tests/platform/test_support.h"

namespace velvica::com {
namespace {

// Registers and removes classes in the per-user component list and reads the file back to see what
// was written. The fixture points XDG_DATA_HOME into a temporary folder, so the user's real list
// stays untouched and a test starts without one. Most tests call the two registration helpers
// directly. The last two load a component library, look up its entry points by name and let it
// register itself; the first of them also creates an object through the list.
constexpr CLSID kOne = MakeGuid("{D0000000-0000-0000-0000-000000000001}");
constexpr CLSID kTwo = MakeGuid("{D0000000-0000-0000-0000-000000000002}");
constexpr CLSID kThree = MakeGuid("{D0000000-0000-0000-0000-000000000003}");

class RegistrationTest : public ::testing::Test {
protected:
    // Reads the file anew on each call. A missing file counts as an empty list, because S_FALSE is
    // a success, and a leftover issue fails the test, so what registration writes must parse
    // without complaint.
    std::vector<ComponentLibrary> List() const {
        ComponentList list;
        EXPECT_TRUE(SUCCEEDED(ReadComponentListFile(listPath_, list)));
        EXPECT_TRUE(list.issues.empty());
        return list.libraries;
    }

    // Must stay the first member: the two below are built from it, and as members are destroyed in
    // reverse order the variable is restored before the folder goes away.
    velvica::testing::TempDir dir_;
    velvica::testing::ScopedEnv dataHome_{"XDG_DATA_HOME", dir_ / "data"};
    const std::string listPath_ = dir_ / "data/velvica/components";
};

TEST_F(RegistrationTest, ListPathFollowsXdgDataHome) {
    EXPECT_EQ(UserComponentListPath(), listPath_);
    {
        // The XDG rules allow only absolute paths here, so a relative value is ignored and the
        // default below HOME is used.
        const velvica::testing::ScopedEnv relative("XDG_DATA_HOME", "relative/data");
        const velvica::testing::ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(UserComponentListPath(), "/home/someone/.local/share/velvica/components");
    }
}

TEST_F(RegistrationTest, RegisterAndUnregisterRoundTrip) {
    const ClassRegistration first[] = {{kOne, "One"}, {kTwo, "Two"}};
    const ClassRegistration second[] = {{kThree, "Three"}};
    ASSERT_EQ(RegisterServerClasses("/opt/a/liba.so", first), S_OK);
    ASSERT_EQ(RegisterServerClasses("/opt/b/libb.so", second), S_OK);
    EXPECT_EQ(List(), (std::vector<ComponentLibrary>{
                          {"/opt/a/liba.so", {{kOne, "One"}, {kTwo, "Two"}}},
                          {"/opt/b/libb.so", {{kThree, "Three"}}},
                      }));

    // Registering again does not duplicate; a class moves to the library registering it.
    ASSERT_EQ(RegisterServerClasses("/opt/a/liba.so", first), S_OK);
    // kTwo belongs to liba so far. It leaves that library and goes to the end of libb's classes
    // under its new name.
    const ClassRegistration moved[] = {{kTwo, "Two, elsewhere"}};
    ASSERT_EQ(RegisterServerClasses("/opt/b/libb.so", moved), S_OK);
    EXPECT_EQ(List(), (std::vector<ComponentLibrary>{
                          {"/opt/a/liba.so", {{kOne, "One"}}},
                          {"/opt/b/libb.so", {{kThree, "Three"}, {kTwo, "Two, elsewhere"}}},
                      }));

    // Unregistering removes only that library's classes, and the library once empty.
    ASSERT_EQ(UnregisterServerClasses("/opt/a/liba.so", first), S_OK);
    // The request still names kTwo, but that class now belongs to libb and stays there. liba loses
    // kOne, its last class, and disappears.
    EXPECT_EQ(List(), (std::vector<ComponentLibrary>{
                          {"/opt/b/libb.so", {{kThree, "Three"}, {kTwo, "Two, elsewhere"}}},
                      }));
    ASSERT_EQ(UnregisterServerClasses("/opt/a/liba.so", first), S_OK);  // nothing left to do

    // Only the list and its lock file live in the folder: no temporaries left behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "data/velvica")) {
        const std::string name = entry.path().filename();
        EXPECT_TRUE(name == "components" || name == "components.lock") << name;
    }
}

TEST_F(RegistrationTest, UnregisterWithoutAListWritesNothing) {
    const ClassRegistration classes[] = {{kOne, "One"}};
    EXPECT_EQ(UnregisterServerClasses("/opt/a/liba.so", classes), S_OK);
    // Removing from a list that does not exist succeeds and must not create an empty file.
    EXPECT_FALSE(std::filesystem::exists(listPath_));
}

TEST_F(RegistrationTest, BadInputIsRefusedAndTheListKept) {
    const ClassRegistration good[] = {{kOne, "One"}};
    ASSERT_EQ(RegisterServerClasses("/opt/a/liba.so", good), S_OK);
    const std::string before = velvica::testing::ReadFile(listPath_);

    // The list is line based, so a newline in a name would end the class line and start a library
    // entry of its own. The same goes for a newline in the path.
    const ClassRegistration newline[] = {{kTwo, "Two\nlibrary /tmp/evil.so"}};
    EXPECT_EQ(RegisterServerClasses("/opt/a/liba.so", newline), E_INVALIDARG);
    EXPECT_EQ(RegisterServerClasses("/opt/a/lib\nevil.so", good), E_INVALIDARG);
    EXPECT_EQ(RegisterServerClasses("", good), E_INVALIDARG);
    // Compares the bytes of the file, so a change that parses to the same list would show as well.
    EXPECT_EQ(velvica::testing::ReadFile(listPath_), before);
}

TEST_F(RegistrationTest, UnreadableListIsNotReplaced) {
    // A folder at the list's path makes reading fail. Registration has to stop there: going on as
    // if the list were empty would lose existing entries.
    std::filesystem::create_directories(listPath_ + "/in-the-way");
    const ClassRegistration classes[] = {{kOne, "One"}};
    EXPECT_TRUE(FAILED(RegisterServerClasses("/opt/a/liba.so", classes)));
    EXPECT_TRUE(std::filesystem::is_directory(listPath_ + "/in-the-way"));
}

TEST_F(RegistrationTest, GarbageInTheListIsDroppedAndEntriesKept) {
    // The first line and the broken class are issues. They vanish when the list is written again,
    // while the valid library stays in front of the new one.
    dir_.Write("data/velvica/components", "garbage line\nlibrary /opt/b/libb.so\n    class " +
                                              GuidToString(kThree) +
                                              " Three\n    class {broken}\n");
    const ClassRegistration classes[] = {{kOne, "One"}};
    ASSERT_EQ(RegisterServerClasses("/opt/a/liba.so", classes), S_OK);
    EXPECT_EQ(List(), (std::vector<ComponentLibrary>{
                          {"/opt/b/libb.so", {{kThree, "Three"}}},
                          {"/opt/a/liba.so", {{kOne, "One"}}},
                      }));
}

TEST_F(RegistrationTest, ConcurrentRegistrationsKeepEveryClass) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Thread and pass number go into separate fields, so the 4 x 10 identifiers are
                // distinct: thread 3 in pass 9 uses Data2 = 3 and Data3 = 9.
                CLSID clsid = kOne;
                clsid.Data2 = static_cast<std::uint16_t>(t);
                clsid.Data3 = static_cast<std::uint16_t>(i);
                const ClassRegistration entry[] = {{clsid, "Class"}};
                // Each call reads, changes and rewrites one shared file. Unless these steps are
                // serialized, one thread would overwrite what another has just added.
                EXPECT_EQ(RegisterServerClasses("/opt/lib" + std::to_string(t) + ".so", entry),
                          S_OK);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::size_t classes = 0;
    for (const ComponentLibrary& library : List())
        classes += library.classes.size();
    EXPECT_EQ(classes, std::size_t{kThreads * kPerThread});
}

// A library registering itself, then activated through the per-user list alone.
TEST_F(RegistrationTest, SelfRegisteredLibraryIsActivatedThroughTheList) {
    // Works on a copy, so the registered path has to be the place the library was loaded from and
    // not the place it was built.
    const std::string library = dir_ / "lib/libtest_component.so";
    std::filesystem::create_directories(dir_ / "lib");
    std::filesystem::copy_file(VELVICA_TEST_COMPONENT, library);
    // With no manifest to read, the class can only be found through the per-user list.
    SetManifestPath(dir_ / "velvica.manifest");  // no manifest there
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    const auto registerServer =
        reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, kDllRegisterServerName));
    const auto unregisterServer =
        reinterpret_cast<DllUnregisterServerFn>(::dlsym(handle, kDllUnregisterServerName));
    // dlsym returns null for a name that is not exported, so both pointers are checked before they
    // are called.
    ASSERT_NE(registerServer, nullptr);
    ASSERT_NE(unregisterServer, nullptr);

    ASSERT_EQ(registerServer(), S_OK);
    EXPECT_EQ(List(), (std::vector<ComponentLibrary>{
                          {library, {{velvica::testing::kTestObjectClsid, "Test object"}}}}));
    {
        // The inner scope releases the object before the library is unregistered and closed; a
        // later Release would run code that may be unloaded.
        ComPtr<velvica::testing::ITestObject> object;
        ASSERT_EQ(CoCreateInstance(velvica::testing::kTestObjectClsid, nullptr,
                                   CLSCTX_INPROC_SERVER, &object),
                  S_OK);
        EXPECT_EQ(object->Add(3, 4), 7);
    }
    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_TRUE(List().empty());
    void* object = nullptr;
    // The library is still loaded at this point, yet activation fails, because the class is looked
    // up in the list and not among loaded libraries.
    EXPECT_EQ(CoCreateInstance(velvica::testing::kTestObjectClsid, nullptr, CLSCTX_INPROC_SERVER,
                               velvica::testing::ITestObject::kIid, &object),
              REGDB_E_CLASSNOTREG);

    ::dlclose(handle);
    // In COM this call unloads only libraries that report no more use, so it comes after the
    // object is gone.
    CoFreeUnusedLibraries();
    SetManifestPath("");
}

TEST_F(RegistrationTest, KestraneRegistersFilterAndPropertyPage) {
    void* handle = ::dlopen(VELVICA_KESTRANE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    const auto registerServer =
        reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, kDllRegisterServerName));
    const auto unregisterServer =
        reinterpret_cast<DllUnregisterServerFn>(::dlsym(handle, kDllUnregisterServerName));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_NE(unregisterServer, nullptr);

    ASSERT_EQ(registerServer(), S_OK);
    const std::vector<ComponentLibrary> libraries = List();
    ASSERT_EQ(libraries.size(), 1u);
    // Compares the files and not the strings, because the library may spell its own path
    // differently from the build setting.
    EXPECT_TRUE(std::filesystem::equivalent(libraries[0].path, VELVICA_KESTRANE_LIBRARY));
    // The program's manifest has a third class for this library, the configuration, and a shorter
    // name for the first. Self-registration writes just these two, in this order.
    EXPECT_EQ(libraries[0].classes,
              (std::vector<ComponentClass>{
                  {MakeGuid("{43D69FEF-B6A3-4E7E-9949-8EDEDC06CF11}"), "Kestrane (Velvica)"},
                  {MakeGuid("{8E4B40BD-5ECC-467F-8B71-808338F75A15}"), "Filter Properties"},
              }));
    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_TRUE(List().empty());
    ::dlclose(handle);
}

}  // namespace
}  // namespace velvica::com
