// RunningObjectTable: named registrations of running objects within the process.

#include "player/graph/engine/running_object_table.h"

#include <new>
#include <utility>

namespace velvica::player::graph {

RunningObjectTable& RunningObjectTable::Instance() {
    // Never destroyed: releasing objects still registered while the process exits would run
    // their destructors after the parts they use are gone.
    static RunningObjectTable* const table = new RunningObjectTable;
    return *table;
}

HRESULT RunningObjectTable::Register(std::string_view name, IUnknown* object,
                                     std::uint32_t* cookie) {
    if (cookie == nullptr)
        return E_POINTER;
    *cookie = 0;
    if (object == nullptr)
        return E_INVALIDARG;
    std::lock_guard hold(lock_);
    bool known = false;
    for (const auto& [key, entry] : entries_)
        known = known || entry.name == name;
    // Keys are not reused while registered; 0 is never given.
    while (nextCookie_ == 0 || entries_.contains(nextCookie_))
        ++nextCookie_;
    try {
        entries_.emplace(nextCookie_, Entry{std::string(name), ComPtr<IUnknown>(object)});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *cookie = nextCookie_++;
    return known ? MK_S_MONIKERALREADYREGISTERED : S_OK;
}

HRESULT RunningObjectTable::Revoke(std::uint32_t cookie) {
    ComPtr<IUnknown> released;
    {
        std::lock_guard hold(lock_);
        const auto found = entries_.find(cookie);
        if (found == entries_.end())
            return E_INVALIDARG;
        released = std::move(found->second.object);
        entries_.erase(found);
    }
    // The reference goes outside the lock: the object's destructor may use the table.
    return S_OK;
}

HRESULT RunningObjectTable::GetObject(std::string_view name, IUnknown** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    std::lock_guard hold(lock_);
    for (const auto& [key, entry] : entries_) {
        if (entry.name == name)
            return entry.object.CopyTo(object);
    }
    return MK_E_UNAVAILABLE;
}

std::vector<std::string> RunningObjectTable::Names() const {
    std::lock_guard hold(lock_);
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const auto& [key, entry] : entries_)
        names.push_back(entry.name);
    return names;
}

HRESULT GetRunningObjectTable(RunningObjectTable** table) {
    if (table == nullptr)
        return E_POINTER;
    *table = &RunningObjectTable::Instance();
    return S_OK;
}

}  // namespace velvica::player::graph
