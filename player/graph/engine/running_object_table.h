#pragma once
// RunningObjectTable: the process's registry of running objects by name, where the player
// lists its graph for tools living in the same process (debug helpers, tests). A registration
// keeps a reference to the object until it is revoked.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace velvica::player::graph {

// Register: the name was registered already; this registration stands beside the other one.
inline constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = 0x000401E7;
// GetObject: no object is registered under the name.
inline constexpr HRESULT MK_E_UNAVAILABLE = hresult_detail::Make(0x800401E3u);

class RunningObjectTable {
public:
    // The table of this process. It lives until the process ends; objects still registered
    // then are not released.
    static RunningObjectTable& Instance();

    RunningObjectTable() = default;
    RunningObjectTable(const RunningObjectTable&) = delete;
    RunningObjectTable& operator=(const RunningObjectTable&) = delete;

    // Registers `object` under `name` (AddRef'ed) and gives the key for Revoke in *cookie
    // (never 0). E_INVALIDARG for a null object, E_POINTER for a null cookie.
    HRESULT Register(std::string_view name, IUnknown* object, std::uint32_t* cookie);
    // Ends a registration and releases its reference; E_INVALIDARG for an unknown key.
    HRESULT Revoke(std::uint32_t cookie);
    // The object registered under `name` (the earliest such registration), AddRef'ed;
    // MK_E_UNAVAILABLE when none is.
    HRESULT GetObject(std::string_view name, IUnknown** object);
    // The names registered, in the order of registration.
    std::vector<std::string> Names() const;

private:
    struct Entry {
        std::string name;
        ComPtr<IUnknown> object;
    };

    mutable std::mutex lock_;
    std::map<std::uint32_t, Entry> entries_;  // by cookie, so in registration order
    std::uint32_t nextCookie_ = 1;
};

// The table of the process, as the player asks for it: S_OK and the table, E_POINTER.
HRESULT GetRunningObjectTable(RunningObjectTable** table);

}  // namespace velvica::player::graph
