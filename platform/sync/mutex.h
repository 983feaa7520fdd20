#pragma once
// Mutex: a waitable lock owned by one thread at a time, taken with a (timed) Wait and given
// back with Release. The owner may take it again; it is free once every Wait is matched by a
// Release. It can be waited on together with events (WaitForMultiple).

#include <cstdint>

#include "platform/sync/waitable.h"

namespace velvica {

class Mutex final : public WaitableObject {
public:
    explicit Mutex(bool initiallyOwned = false);
    ~Mutex();

    // False (and nothing changes) when the calling thread does not own the mutex.
    bool Release();

private:
    bool IsSignalledFor(std::thread::id thread) const override;
    void Acquire(std::thread::id thread) override;

    std::thread::id owner_;    // under the state lock
    std::uint32_t count_ = 0;  // recursion depth of the owner
};

}  // namespace velvica
