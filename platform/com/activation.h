#pragma once
// Activation by class identifier.
//
// CoCreateInstance looks for the class, in this order:
//   1. class objects the program registered itself (CoRegisterClassObject);
//   2. the program's manifest (velvica.manifest beside the executable, see component_paths.h);
//   3. the per-user component list written by DllRegisterServer.
// The library named there (format in component_list.h) is loaded with dlopen, asked for the
// class factory through its exported DllGetClassObject, and the factory creates the object.
// Loaded libraries stay loaded; CoFreeUnusedLibraries, and the last CoUninitialize, unload
// those whose DllCanUnloadNow answers S_OK (a library without that export stays).
//
// Failures: REGDB_E_CLASSNOTREG for a class listed nowhere (or asked for outside the
// in-process contexts); CO_E_DLLNOTFOUND when the library does not load (the reason, from
// dlerror, goes to the debug output); CO_E_ERRORINDLL when it has no DllGetClassObject;
// otherwise what DllGetClassObject and the factory return (CLASS_E_CLASSNOTAVAILABLE for a
// class the library does not serve).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace velvica {

inline constexpr std::uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr std::uint32_t CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr std::uint32_t CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr std::uint32_t CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr std::uint32_t CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr std::uint32_t CLSCTX_ALL =
    CLSCTX_INPROC | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

inline constexpr std::uint32_t COINIT_MULTITHREADED = 0x0;
inline constexpr std::uint32_t COINIT_APARTMENTTHREADED = 0x2;

// Initialises the component layer for the calling thread: S_OK the first time on a thread,
// S_FALSE when it already was. Every call is matched by a CoUninitialize. The threading
// model is accepted and ignored (objects are free-threaded here). Activation itself also
// works without it.
HRESULT CoInitialize(void* reserved = nullptr);
HRESULT CoInitializeEx(void* reserved, std::uint32_t flags);
// Undoes one CoInitialize of the calling thread; the last one in the process frees the
// libraries that can be unloaded.
void CoUninitialize();

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t context, const IID& iid,
                         void** object);

template <typename T>
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t context,
                         ComPtr<T>* object) {
    if (object == nullptr)
        return E_POINTER;
    return CoCreateInstance(clsid, outer, context, T::kIid, object->PutVoid());
}

// Unloads the libraries whose DllCanUnloadNow answers S_OK and that no activation is using.
void CoFreeUnusedLibraries();

// Makes `classObject` (answering IClassFactory) the source of `clsid` for this process, ahead
// of the manifest; it is AddRef'ed until CoRevokeClassObject. For classes the program
// implements itself.
HRESULT CoRegisterClassObject(const CLSID& clsid, IUnknown* classObject, std::uint32_t* cookie);
HRESULT CoRevokeClassObject(std::uint32_t cookie);

namespace com {

// The absolute paths of the libraries loaded by activation (for diagnostics and tests).
std::vector<std::string> LoadedLibraries();

}  // namespace com

}  // namespace velvica
