#pragma once
// Waitable objects (events, mutexes, thread ends) and the waits over them: one object with a
// timeout, or several at once, any or all.
//
// How waits work: all waitable objects created by one module share a state lock. A thread
// that has to block registers a waiter node on each object it waits for and sleeps on the
// node's own condition variable. Whoever makes an object signalled (Event::Set,
// Mutex::Release) walks that object's waiters under the lock and satisfies those that can
// now be satisfied: the waiter's objects are acquired for it (an auto-reset event consumed,
// a mutex owned) before it is woken, so a signal is never lost or handed out twice. A
// wait-all waiter is satisfied only when all its objects are signalled at the same moment,
// and takes them all at once; until then it consumes nothing.
//
// An object must outlive every wait on it.

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace velvica {

inline constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;
inline constexpr std::uint32_t WAIT_OBJECT_0 = 0;
inline constexpr std::uint32_t WAIT_TIMEOUT = 258;
inline constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFFu;
// The most objects one multi-object wait accepts.
inline constexpr std::size_t MAXIMUM_WAIT_OBJECTS = 64;

namespace sync_detail {
struct WaitDomain;
struct Waiter;
}  // namespace sync_detail

class WaitableObject {
public:
    WaitableObject(const WaitableObject&) = delete;
    WaitableObject& operator=(const WaitableObject&) = delete;

    // Waits up to `timeoutMs` milliseconds (INFINITE: without limit; 0: just tests) for the
    // object: WAIT_OBJECT_0 when it was acquired, WAIT_TIMEOUT otherwise.
    std::uint32_t Wait(std::uint32_t timeoutMs);

protected:
    WaitableObject();
    ~WaitableObject();

    // Called with the state lock held.
    virtual bool IsSignalledFor(std::thread::id thread) const = 0;
    virtual void Acquire(std::thread::id thread) = 0;

    // The state lock; derived classes change their state only while holding it.
    std::unique_lock<std::mutex> LockState() const;
    // After the object became signalled (state lock held): satisfies the waiters that can
    // now be satisfied.
    void SatisfyWaiters();

private:
    friend std::uint32_t WaitForMultiple(std::span<WaitableObject* const> objects, bool waitAll,
                                         std::uint32_t timeoutMs);
    friend struct sync_detail::Waiter;

    sync_detail::WaitDomain* domain_;
    std::vector<sync_detail::Waiter*> waiters_;  // in arrival order; under the state lock
};

// Waits for any (waitAll false) or all (waitAll true) of `objects`.
// Any: WAIT_OBJECT_0 + i for the object acquired (the lowest index when several are
// signalled); only that object is acquired. All: WAIT_OBJECT_0 once all of them were
// acquired together. WAIT_TIMEOUT when the time ran out; WAIT_FAILED for an empty list, more
// than MAXIMUM_WAIT_OBJECTS, a null entry, an object listed twice, or objects of different
// modules.
std::uint32_t WaitForMultiple(std::span<WaitableObject* const> objects, bool waitAll,
                              std::uint32_t timeoutMs);
std::uint32_t WaitForMultiple(std::initializer_list<WaitableObject*> objects, bool waitAll,
                              std::uint32_t timeoutMs);

}  // namespace velvica
