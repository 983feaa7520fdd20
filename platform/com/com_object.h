#pragma once
// ComObject<Interfaces...>: the shared implementation of IUnknown for component objects: an
// atomic reference count, QueryInterface over the listed interfaces (each declares kIid), and
// the module lock count that keeps the serving library loaded while the object lives.
// CreateComObject creates one and returns the requested interface.
//
//     class CThing final : public ComObject<IThing> { ... HRESULT Work() override; };
//     CreateComObject<CThing>(iid, object);
//
// An object starts with a count of 0; the first QueryInterface gives the caller its
// reference. A class that answers further IIDs overrides QueryInterface and calls
// ComObject::QueryInterface for the rest.

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/com/hresult.h"
#include "platform/com/module_lock.h"
#include "platform/com/unknown.h"

namespace velvica {

template <typename First, typename... Rest>
class ComObject : public First, public Rest... {
    static_assert(std::is_base_of_v<IUnknown, First> && (std::is_base_of_v<IUnknown, Rest> && ...),
                  "ComObject implements interfaces derived from IUnknown");

public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown) {
            *object = static_cast<IUnknown*>(static_cast<First*>(this));
        } else if (iid == First::kIid) {
            *object = static_cast<First*>(this);
        } else {
            (void)((iid == Rest::kIid ? (*object = static_cast<Rest*>(this), true) : false) || ...);
        }
        if (*object == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

    std::uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

    std::uint32_t Release() override {
        const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ComObject() { com::ModuleAddRef(); }
    virtual ~ComObject() { com::ModuleRelease(); }

private:
    std::atomic<std::uint32_t> refs_{0};
};

// Creates a T (a ComObject) from `args` and stores its interface `iid` in *object. The object
// is destroyed again when it does not have that interface. E_OUTOFMEMORY when it cannot be
// allocated.
template <typename T, typename... Args>
HRESULT CreateComObject(const IID& iid, void** object, Args&&... args) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    T* instance = nullptr;
    try {
        instance = new T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    instance->AddRef();
    const HRESULT hr = instance->QueryInterface(iid, object);
    instance->Release();
    return hr;
}

}  // namespace velvica
