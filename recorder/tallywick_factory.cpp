// CTallywickFactory: creates CTallywickObj instances.

#include "recorder/tallywick_factory.h"

#include "recorder/tallywick_obj.h"

namespace velvica {

// Creates recorder objects on request, clearing the caller's pointer before the aggregation check
// so that a refused request leaves null behind.
HRESULT CTallywickFactory::CreateInstance(IUnknown* outer, const IID& iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    return CreateComObject<CTallywickObj>(iid, object);
}

HRESULT CTallywickFactory::LockServer(bool) {
    return E_NOTIMPL;
}

}  // namespace velvica
