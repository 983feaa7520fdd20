#pragma once
// EventQueue: the graph's events waiting for its host. Filters post from any thread; the host
// takes them in arrival order (waiting for one if it likes), and each event posted also posts
// the host's notify message to its window, so the host knows to come and take it.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/window/message_target.h"

namespace velvica::player::graph {

struct QueuedEvent {
    std::int32_t code = 0;
    std::intptr_t param1 = 0;
    std::intptr_t param2 = 0;

    friend bool operator==(const QueuedEvent&, const QueuedEvent&) = default;
};

class EventQueue {
public:
    EventQueue() = default;
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Queues the event and posts (message, 0, param) to the notify window, if one is set.
    void Post(const QueuedEvent& event);
    // The oldest event, waiting up to `timeoutMs` (0: only looks, INFINITE: no limit); false
    // when none came in time.
    bool Take(std::uint32_t timeoutMs, QueuedEvent& event);
    // Where to post from now on; a null window stops the notifications. Once this returns, no
    // post to the previous window is in progress. Events already waiting are announced with
    // one message to the new window.
    void SetNotifyWindow(MessageTarget* window, std::uint32_t message, std::intptr_t param);
    std::size_t Size() const;

private:
    mutable std::mutex lock_;
    std::condition_variable posted_;
    std::deque<QueuedEvent> events_;
    MessageTarget* window_ = nullptr;  // not owned
    std::uint32_t message_ = 0;
    std::intptr_t param_ = 0;
};

}  // namespace velvica::player::graph
