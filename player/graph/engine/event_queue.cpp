// EventQueue: queued graph events and the notify message each one posts.

#include "player/graph/engine/event_queue.h"

#include <chrono>

#include "platform/sync/waitable.h"

namespace velvica::player::graph {

void EventQueue::Post(const QueuedEvent& event) {
    {
        std::lock_guard hold(lock_);
        events_.push_back(event);
        // Posted under the lock, so that SetNotifyWindow(nullptr) returning means no post to
        // the old window is still under way.
        if (window_ != nullptr)
            window_->PostMessage(message_, 0, param_);
    }
    posted_.notify_all();
}

bool EventQueue::Take(std::uint32_t timeoutMs, QueuedEvent& event) {
    std::unique_lock hold(lock_);
    const auto ready = [this] { return !events_.empty(); };
    if (timeoutMs == INFINITE) {
        posted_.wait(hold, ready);
    } else if (!posted_.wait_for(hold, std::chrono::milliseconds(timeoutMs), ready)) {
        return false;
    }
    event = events_.front();
    events_.pop_front();
    return true;
}

void EventQueue::SetNotifyWindow(MessageTarget* window, std::uint32_t message,
                                 std::intptr_t param) {
    std::lock_guard hold(lock_);
    window_ = window;
    message_ = message;
    param_ = param;
    if (window_ != nullptr && !events_.empty())
        window_->PostMessage(message_, 0, param_);
}

std::size_t EventQueue::Size() const {
    std::lock_guard hold(lock_);
    return events_.size();
}

}  // namespace velvica::player::graph
