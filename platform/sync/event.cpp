// Manual- and auto-reset events.

#include "platform/sync/event.h"

namespace velvica {

Event::Event(EventReset reset, bool initiallySet)
    : manualReset_(reset == EventReset::Manual), set_(initiallySet) {}

Event::~Event() = default;

void Event::Set() {
    auto lock = LockState();
    set_ = true;
    // For an auto-reset event the first waiter satisfied clears set_ through Acquire, so the
    // others sleep on. With no waiter, set_ stays true for the next Wait.
    SatisfyWaiters();
}

void Event::Reset() {
    auto lock = LockState();
    set_ = false;
}

bool Event::IsSet() const {
    auto lock = LockState();
    return set_;
}

bool Event::IsSignalledFor(std::thread::id) const {
    return set_;
}

void Event::Acquire(std::thread::id) {
    if (!manualReset_)
        set_ = false;
}

}  // namespace velvica
