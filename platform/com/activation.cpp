// Activation: finding a class's library, loading it, asking it for objects, unloading it.

#include "platform/com/activation.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/com/component_list.h"
#include "platform/com/component_paths.h"
#include "platform/com/server_exports.h"
#include "platform/debug/debug_output.h"

namespace velvica {

namespace {

// Creates component objects from a class identifier. CoCreateInstance first tries class objects
// registered in the process; failing that, it turns the identifier into a library path through the
// component lists, loads or reuses that library and has its factory build the object.
// ActivationState holds the shared data behind one mutex, which is not recursive, so loading,
// closing and object creation run with it free because they can call back in here. The activation
// count that AcquireLibrary raises and ReleaseLibrary drops keeps CoFreeUnusedLibraries away from
// a library whose code is running.
struct LoadedLibrary {
    // Compared as text to decide whether a library is already loaded.
    std::string path;
    void* handle = nullptr;
    com::DllGetClassObjectFn getClassObject = nullptr;
    com::DllCanUnloadNowFn canUnloadNow = nullptr;
    std::uint32_t activations = 0;  // activations in progress; such a library is never unloaded
};

struct RegisteredClass {
    std::uint32_t cookie;
    CLSID clsid;
    IUnknown* classObject;
};

struct ActivationState {
    std::mutex lock;
    // Held by pointer so that a LoadedLibrary* handed out by AcquireLibrary stays valid when the
    // vector grows or other entries are erased.
    std::vector<std::unique_ptr<LoadedLibrary>> libraries;
    std::vector<RegisteredClass> classes;
    // Starts at 1, because CoRegisterClassObject stores 0 in the caller's cookie when it fails
    // after the null check.
    std::uint32_t nextCookie = 1;
    std::uint32_t initialisations = 0;
};

// Never destroyed: objects may outlive static destruction, and their libraries with them.
ActivationState& State() {
    static auto* const state = new ActivationState;
    return *state;
}

// The calling thread's share of ActivationState::initialisations; it decides between S_OK and
// S_FALSE and stops a thread from undoing another thread's calls.
thread_local std::uint32_t threadInitialisations = 0;

void Debug(const std::string& text) {
    OutputDebugStringA(text.c_str());
}

std::string HexResult(HRESULT hr) {
    // The text takes 11 bytes: "0x", eight digits and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// The library serving `clsid`, from the manifest or else the per-user list.
std::optional<std::string> FindLibrary(const CLSID& clsid) {
    // The order is the precedence: a class in both lists comes from the manifest. An unreadable
    // list is reported and skipped, so it does not hide the other one.
    for (const std::string& listPath : {com::ManifestPath(), com::UserComponentListPath()}) {
        if (listPath.empty())
            continue;
        com::ComponentList list;
        // A missing file gives S_FALSE, which FAILED does not catch; the search then goes through
        // an empty list and moves on without a message.
        const HRESULT hr = com::ReadComponentListFile(listPath, list);
        if (FAILED(hr)) {
            Debug("Velvica components: cannot read " + listPath + " (" + HexResult(hr) + ")\n");
            continue;
        }
        for (const com::ComponentListIssue& issue : list.issues) {
            Debug("Velvica components: " + listPath + ":" + std::to_string(issue.line) + ": " +
                  issue.message + "\n");
        }
        if (const auto match = list.Find(clsid)) {
            // `match` points into `list`, which dies with this loop pass, so the result is
            // returned as a string of its own.
            return com::ResolveLibraryPath(listPath, match->library->path);
        }
    }
    return std::nullopt;
}

// Loads (or finds loaded) the library at `path` and counts one activation on it.
HRESULT AcquireLibrary(const std::string& path, LoadedLibrary** library) {
    ActivationState& state = State();
    {
        std::lock_guard guard(state.lock);
        // The count is raised under the same lock as the search; otherwise CoFreeUnusedLibraries
        // could erase the entry between finding it and using it.
        for (const auto& loaded : state.libraries) {
            if (loaded->path == path) {
                ++loaded->activations;
                *library = loaded.get();
                return S_OK;
            }
        }
    }
    // Outside the lock: the library's initialisers may activate classes themselves.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        Debug("Velvica components: cannot load " + path + ": " +
              (reason != nullptr ? reason : "unknown error") + "\n");
        return CO_E_DLLNOTFOUND;
    }
    auto getClassObject =
        reinterpret_cast<com::DllGetClassObjectFn>(::dlsym(handle, com::kDllGetClassObjectName));
    if (getClassObject == nullptr) {
        Debug("Velvica components: " + path + " does not export DllGetClassObject\n");
        ::dlclose(handle);
        return CO_E_ERRORINDLL;
    }
    auto canUnloadNow =
        reinterpret_cast<com::DllCanUnloadNowFn>(::dlsym(handle, com::kDllCanUnloadNowName));

    // The lock was free during dlopen, so the list has to be searched again before adding an
    // entry; two threads may both have missed the path the first time.
    std::lock_guard guard(state.lock);
    for (const auto& loaded : state.libraries) {
        if (loaded->path == path) {  // another thread loaded it meanwhile
            ::dlclose(handle);       // only drops our extra reference
            ++loaded->activations;
            *library = loaded.get();
            return S_OK;
        }
    }
    auto loaded = std::make_unique<LoadedLibrary>();
    loaded->path = path;
    loaded->handle = handle;
    loaded->getClassObject = getClassObject;
    loaded->canUnloadNow = canUnloadNow;
    // Set before the entry becomes visible to other threads, so that it is never seen idle before
    // its first use.
    loaded->activations = 1;
    *library = loaded.get();
    state.libraries.push_back(std::move(loaded));
    return S_OK;
}

// Call once for each successful AcquireLibrary. Afterwards the pointer must not be used, since the
// entry may be erased as soon as the lock is free.
void ReleaseLibrary(LoadedLibrary* library) {
    std::lock_guard guard(State().lock);
    --library->activations;
}

// The returned ComPtr takes its own reference while the lock is held, so a CoRevokeClassObject on
// another thread cannot destroy the object before the caller uses it. With several registrations
// of one class the oldest remaining one is found.
ComPtr<IUnknown> RegisteredClassObject(const CLSID& clsid) {
    ActivationState& state = State();
    std::lock_guard guard(state.lock);
    for (const RegisteredClass& entry : state.classes) {
        if (entry.clsid == clsid)
            return ComPtr<IUnknown>(entry.classObject);
    }
    return nullptr;
}

}  // namespace

HRESULT CoInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(void*, std::uint32_t) {
    ActivationState& state = State();
    std::lock_guard guard(state.lock);
    ++state.initialisations;
    return threadInitialisations++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    bool last = false;
    {
        ActivationState& state = State();
        std::lock_guard guard(state.lock);
        // An unmatched call changes nothing, which keeps the process count equal to the sum of the
        // thread counts.
        if (threadInitialisations == 0)
            return;
        --threadInitialisations;
        // With two threads initialised once each the count is 2; the first CoUninitialize leaves 1
        // and the second leaves 0, which triggers the unloading.
        last = --state.initialisations == 0;
    }
    // Called after the block because CoFreeUnusedLibraries takes the same lock.
    if (last)
        CoFreeUnusedLibraries();
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t context, const IID& iid,
                         void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // One in-process bit is enough: CLSCTX_ALL is 0x17, and 0x17 & 0x3 is 3, so it passes, while
    // CLSCTX_LOCAL_SERVER alone gives 0. The test also covers registered class objects.
    if ((context & CLSCTX_INPROC) == 0)
        return REGDB_E_CLASSNOTREG;

    // A registered object settles the matter: if it lacks IClassFactory or its factory fails, that
    // error is returned and the lists are not consulted.
    if (const ComPtr<IUnknown> registered = RegisteredClassObject(clsid)) {
        ComPtr<IClassFactory> factory;
        const HRESULT hr = registered.As(&factory);
        if (FAILED(hr))
            return hr;
        return factory->CreateInstance(outer, iid, object);
    }

    const std::optional<std::string> path = FindLibrary(clsid);
    if (!path)
        return REGDB_E_CLASSNOTREG;
    LoadedLibrary* library = nullptr;
    HRESULT hr = AcquireLibrary(*path, &library);
    if (FAILED(hr))
        return hr;
    {
        // The inner block releases the factory before ReleaseLibrary runs. The factory's Release
        // is code inside the library, which may be unloaded once the count is back to 0.
        ComPtr<IClassFactory> factory;
        hr = library->getClassObject(clsid, IID_IClassFactory, factory.PutVoid());
        // Guards the call below against a library that reports success without storing a factory.
        if (SUCCEEDED(hr) && !factory)
            hr = E_UNEXPECTED;
        if (SUCCEEDED(hr))
            hr = factory->CreateInstance(outer, iid, object);
    }
    ReleaseLibrary(library);
    return hr;
}

void CoFreeUnusedLibraries() {
    std::vector<void*> unload;
    {
        ActivationState& state = State();
        std::lock_guard guard(state.lock);
        // DllCanUnloadNow is called with the lock held, so it must not call back into these
        // functions. Holding the lock also keeps a new activation from starting between its answer
        // and the removal of the entry.
        std::erase_if(state.libraries, [&](const std::unique_ptr<LoadedLibrary>& library) {
            if (library->activations != 0 || library->canUnloadNow == nullptr)
                return false;
            if (library->canUnloadNow() != S_OK)
                return false;
            unload.push_back(library->handle);
            return true;
        });
    }
    // Closed after the lock is released, since a library's finalisers may call back in here. A
    // thread that activates the same path meanwhile gets its own dlopen reference, which this
    // dlclose does not take away.
    for (void* handle : unload)
        ::dlclose(handle);
}

HRESULT CoRegisterClassObject(const CLSID& clsid, IUnknown* classObject, std::uint32_t* cookie) {
    if (cookie == nullptr)
        return E_POINTER;
    *cookie = 0;
    if (classObject == nullptr)
        return E_INVALIDARG;
    ActivationState& state = State();
    std::lock_guard guard(state.lock);
    // This reference belongs to the entry, whose pointer is a raw one; CoRevokeClassObject
    // releases it.
    classObject->AddRef();
    *cookie = state.nextCookie++;
    state.classes.push_back({*cookie, clsid, classObject});
    return S_OK;
}

HRESULT CoRevokeClassObject(std::uint32_t cookie) {
    IUnknown* classObject = nullptr;
    {
        ActivationState& state = State();
        std::lock_guard guard(state.lock);
        const auto entry = std::find_if(
            state.classes.begin(), state.classes.end(),
            [&](const RegisteredClass& registered) { return registered.cookie == cookie; });
        if (entry == state.classes.end())
            return E_INVALIDARG;
        // Takes over the entry's reference, so erasing the entry leaves the object alive until the
        // Release below.
        classObject = entry->classObject;
        state.classes.erase(entry);
    }
    classObject->Release();  // outside the lock: the object's destructor may activate
    return S_OK;
}

namespace com {

std::vector<std::string> LoadedLibraries() {
    ActivationState& state = State();
    std::lock_guard guard(state.lock);
    std::vector<std::string> paths;
    for (const auto& library : state.libraries)
        paths.push_back(library->path);
    return paths;
}

}  // namespace com

}  // namespace velvica
