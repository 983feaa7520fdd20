#pragma once
// Event: a waitable flag. A manual-reset event stays set until Reset and releases every
// waiter; an auto-reset event releases one waiter and is then clear again.

#include "platform/sync/waitable.h"

namespace velvica {

enum class EventReset { Manual, Auto };

class Event final : public WaitableObject {
public:
    explicit Event(EventReset reset, bool initiallySet = false);
    ~Event();

    void Set();
    void Reset();
    // The current state, without consuming it (for diagnostics and tests).
    bool IsSet() const;

private:
    bool IsSignalledFor(std::thread::id thread) const override;
    void Acquire(std::thread::id thread) override;

    const bool manualReset_;
    bool set_;  // under the state lock
};

}  // namespace velvica
