#pragma once
// CTallywickFactory: the class object that creates recorder objects.

#include "platform/com/com_object.h"
#include "platform/com/unknown.h"

namespace velvica {

class CTallywickFactory final : public ComObject<IClassFactory> {
public:
    // CLASS_E_NOAGGREGATION for an outer object, E_OUTOFMEMORY when the object cannot be
    // allocated, otherwise the new object's QueryInterface.
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override;
    // Not supported: E_NOTIMPL.
    HRESULT LockServer(bool lock) override;
};

}  // namespace velvica
