#pragma once
// Registration helpers for a library's DllRegisterServer and DllUnregisterServer: they add
// or remove the library's classes in the per-user component list (component_paths.h), which
// activation reads after the program's manifest.
//
//     HRESULT DllRegisterServer() {
//         return com::RegisterModuleClasses(reinterpret_cast<const void*>(&DllRegisterServer),
//                                           kRegistrations);
//     }
//
// The list is rewritten atomically (temporary file, then rename) under an advisory lock on
// "components.lock" beside it, so concurrent registrations do not lose each other's
// entries. Lines of the old list that could not be read are not carried over.

#include <span>
#include <string>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace velvica::com {

struct ClassRegistration {
    CLSID clsid;
    const char* name;
};

// Records that the library at `libraryPath` (made absolute) serves `classes`. A class listed
// under another library before moves to this one. E_INVALIDARG for an empty path or a name
// or path with line breaks or other control characters; a file error as an HRESULT.
HRESULT RegisterServerClasses(const std::string& libraryPath,
                              std::span<const ClassRegistration> classes);

// Removes `classes` from the entry of the library at `libraryPath`, and the entry once it
// has no classes left. Entries of other libraries stay. S_OK also when there was nothing to
// remove.
HRESULT UnregisterServerClasses(const std::string& libraryPath,
                                std::span<const ClassRegistration> classes);

// The same for the library that contains `addressInModule` (e.g. &DllRegisterServer).
HRESULT RegisterModuleClasses(const void* addressInModule,
                              std::span<const ClassRegistration> classes);
HRESULT UnregisterModuleClasses(const void* addressInModule,
                                std::span<const ClassRegistration> classes);

}  // namespace velvica::com
