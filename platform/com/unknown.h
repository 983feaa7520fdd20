#pragma once
// IUnknown and IClassFactory: the binary interfaces every component object and class factory
// implements. Interfaces are abstract classes whose virtual functions form the table other
// modules call through, slot by slot; they have no virtual destructor (an object is destroyed
// by its own Release), so their destructors are protected and non-virtual.
//
// Convention: every interface declares `static constexpr IID kIid`, which ComPtr::As and
// ComObject use to answer QueryInterface.

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace velvica {

class IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{00000000-0000-0000-C000-000000000046}");

    // Slot 0. Stores an AddRef'ed pointer to the interface `iid` in *object, or null with
    // E_NOINTERFACE; E_POINTER when `object` is null.
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    // Slot 1. Returns the new reference count (for diagnostics only).
    virtual std::uint32_t AddRef() = 0;
    // Slot 2. Returns the new reference count; the object is gone when it reaches 0.
    virtual std::uint32_t Release() = 0;

protected:
    IUnknown() = default;
    IUnknown(const IUnknown&) = default;
    IUnknown& operator=(const IUnknown&) = default;
    ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{00000001-0000-0000-C000-000000000046}");

    // Slot 3. Creates one object and returns its interface `iid`. A non-null `outer` asks for
    // aggregation, which the factories of this system refuse with CLASS_E_NOAGGREGATION.
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
    // Slot 4. Keeps the serving library loaded while locked.
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

inline constexpr IID IID_IUnknown = IUnknown::kIid;
inline constexpr IID IID_IClassFactory = IClassFactory::kIid;

}  // namespace velvica
