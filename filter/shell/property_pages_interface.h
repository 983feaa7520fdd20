#pragma once
// ISpecifyPropertyPages: how an object names the property pages a host can show for it.

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace velvica {

// A counted array of GUIDs; pElems comes from CoTaskMemAlloc and the caller frees it.
struct CAUUID {
    std::uint32_t cElems = 0;
    GUID* pElems = nullptr;
};

class ISpecifyPropertyPages : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{B196B28B-BAB4-101A-B69C-00AA00341D07}");

    // Slot 3. The class identifiers of the pages. E_POINTER for a null argument,
    // E_OUTOFMEMORY when the array cannot be allocated.
    virtual HRESULT GetPages(CAUUID* pages) = 0;

protected:
    ~ISpecifyPropertyPages() = default;
};

inline constexpr IID IID_ISpecifyPropertyPages = ISpecifyPropertyPages::kIid;

}  // namespace velvica
