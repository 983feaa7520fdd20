#pragma once
// CSystemClock: a reference clock on the system's monotonic clock, for graphs without a
// clock of their own (and for tests).

#include "platform/com/com_object.h"
#include "platform/media/reference_clock.h"

namespace velvica {

class CSystemClock final : public ComObject<IReferenceClock> {
public:
    CSystemClock() = default;

    // The monotonic clock in 100-ns units.
    HRESULT GetTime(REFERENCE_TIME* time) override;

private:
    ~CSystemClock() override = default;
};

}  // namespace velvica
