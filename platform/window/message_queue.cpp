// MessageQueue: posted messages kept for their owner.

#include "platform/window/message_queue.h"

#include <chrono>
#include <new>

namespace velvica {

bool MessageQueue::PostMessage(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    try {
        std::lock_guard guard(lock_);
        messages_.push_back({message, wparam, lparam});
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The guard's scope has ended by here, so a woken taker does not run into a lock still held by
    // the poster.
    posted_.notify_all();
    return true;
}

std::optional<PostedMessage> MessageQueue::Take(std::uint32_t timeoutMs) {
    std::unique_lock guard(lock_);
    // The predicate is checked under the lock before any waiting, so a timeout of 0 still returns
    // a queued message, and a waiter woken after another taker emptied the queue goes on waiting.
    if (!posted_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                          [this] { return !messages_.empty(); })) {
        return std::nullopt;
    }
    PostedMessage message = messages_.front();
    messages_.pop_front();
    return message;
}

std::size_t MessageQueue::Size() const {
    std::lock_guard guard(lock_);
    return messages_.size();
}

}  // namespace velvica
