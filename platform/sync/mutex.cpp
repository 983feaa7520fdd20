// The waitable, recursive mutex.

#include "platform/sync/mutex.h"

namespace velvica {

Mutex::Mutex(bool initiallyOwned) {
    if (initiallyOwned) {
        owner_ = std::this_thread::get_id();
        count_ = 1;
    }
}

Mutex::~Mutex() = default;

bool Mutex::Release() {
    auto lock = LockState();
    if (count_ == 0 || owner_ != std::this_thread::get_id())
        return false;
    // After two Waits by the owner, the first Release leaves count_ at 1 and wakes nobody. The
    // second clears owner_ before SatisfyWaiters, which may already hand the mutex to a waiter.
    if (--count_ == 0) {
        owner_ = {};
        SatisfyWaiters();
    }
    return true;
}

bool Mutex::IsSignalledFor(std::thread::id thread) const {
    return count_ == 0 || owner_ == thread;
}

void Mutex::Acquire(std::thread::id thread) {
    owner_ = thread;
    ++count_;
}

}  // namespace velvica
