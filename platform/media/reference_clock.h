#pragma once
// IReferenceClock: the clock a graph gives its filters. Stream time is the clock's time minus
// the start time given to Run.

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/media/media_time.h"

namespace velvica {

class IReferenceClock : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{56A86897-0AD4-11CE-B03A-0020AF0BA770}");

    // Slot 3. The clock's current time; it never runs backwards. E_POINTER for a null
    // argument.
    virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;

protected:
    ~IReferenceClock() = default;
};

inline constexpr IID IID_IReferenceClock = IReferenceClock::kIid;

}  // namespace velvica
