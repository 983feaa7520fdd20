// Waiter nodes and the single- and multi-object waits.

#include "platform/sync/waitable.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <new>

namespace velvica {

namespace sync_detail {

struct WaitDomain {
    std::mutex lock;
};

namespace {

// One per module (the platform layer is linked into each library with local symbols, and an
// object remembers the domain it was created in). Built in the module's own storage and never
// destroyed: objects with static storage can still be used during process exit, and a library
// that is unloaded leaves no heap block behind.
WaitDomain& ModuleDomain() {
    alignas(WaitDomain) static unsigned char storage[sizeof(WaitDomain)];
    static WaitDomain* const domain = new (storage) WaitDomain;
    return *domain;
}

}  // namespace

struct Waiter {
    std::span<WaitableObject* const> objects;
    bool waitAll = false;
    std::thread::id thread = std::this_thread::get_id();
    bool done = false;
    std::uint32_t result = WAIT_TIMEOUT;
    std::condition_variable wake;

    // With the state lock held: acquires what the wait asks for if it can be had right now.
    bool TrySatisfy() {
        if (!waitAll) {
            for (std::size_t i = 0; i < objects.size(); ++i) {
                if (objects[i]->IsSignalledFor(thread)) {
                    objects[i]->Acquire(thread);
                    result = WAIT_OBJECT_0 + static_cast<std::uint32_t>(i);
                    return true;
                }
            }
            return false;
        }
        for (WaitableObject* object : objects) {
            if (!object->IsSignalledFor(thread))
                return false;
        }
        for (WaitableObject* object : objects)
            object->Acquire(thread);
        result = WAIT_OBJECT_0;
        return true;
    }

    void Register() {
        try {
            for (WaitableObject* object : objects)
                object->waiters_.push_back(this);
        } catch (...) {
            Unregister();  // never leave a node behind on some of the objects
            throw;
        }
    }

    void Unregister() {
        for (WaitableObject* object : objects)
            std::erase(object->waiters_, this);
    }
};

}  // namespace sync_detail

WaitableObject::WaitableObject() : domain_(&sync_detail::ModuleDomain()) {}

WaitableObject::~WaitableObject() = default;

std::unique_lock<std::mutex> WaitableObject::LockState() const {
    return std::unique_lock(domain_->lock);
}

void WaitableObject::SatisfyWaiters() {
    if (waiters_.empty())
        return;
    // Satisfied waiters leave the lists while we walk, so walk a copy.
    const std::vector<sync_detail::Waiter*> waiting = waiters_;
    for (sync_detail::Waiter* waiter : waiting) {
        if (waiter->done || !IsSignalledFor(waiter->thread))
            continue;
        if (waiter->TrySatisfy()) {
            waiter->done = true;
            waiter->Unregister();
            waiter->wake.notify_one();
        }
    }
}

std::uint32_t WaitableObject::Wait(std::uint32_t timeoutMs) {
    WaitableObject* const self = this;
    return WaitForMultiple(std::span<WaitableObject* const>(&self, 1), false, timeoutMs);
}

std::uint32_t WaitForMultiple(std::span<WaitableObject* const> objects, bool waitAll,
                              std::uint32_t timeoutMs) {
    if (objects.empty() || objects.size() > MAXIMUM_WAIT_OBJECTS)
        return WAIT_FAILED;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i] == nullptr || objects[i]->domain_ != objects[0]->domain_) {
            return WAIT_FAILED;
        }
        if (std::find(objects.begin(), objects.begin() + static_cast<std::ptrdiff_t>(i),
                      objects[i]) != objects.begin() + static_cast<std::ptrdiff_t>(i)) {
            return WAIT_FAILED;
        }
    }

    sync_detail::Waiter waiter;
    waiter.objects = objects;
    waiter.waitAll = waitAll;

    std::unique_lock lock(objects[0]->domain_->lock);
    if (waiter.TrySatisfy())
        return waiter.result;
    if (timeoutMs == 0)
        return WAIT_TIMEOUT;

    waiter.Register();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!waiter.done) {
        if (timeoutMs == INFINITE) {
            waiter.wake.wait(lock);
        } else if (waiter.wake.wait_until(lock, deadline) == std::cv_status::timeout &&
                   !waiter.done) {
            waiter.Unregister();
            return WAIT_TIMEOUT;
        }
    }
    return waiter.result;
}

std::uint32_t WaitForMultiple(std::initializer_list<WaitableObject*> objects, bool waitAll,
                              std::uint32_t timeoutMs) {
    return WaitForMultiple(std::span<WaitableObject* const>(objects.begin(), objects.size()),
                           waitAll, timeoutMs);
}

}  // namespace velvica
