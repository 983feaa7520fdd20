#pragma once
// Thread: runs a callable on a thread of its own, with a name for debuggers and a priority
// hint. The destructor waits for the callable to return. The end of the thread is a
// waitable object, so it can be waited for with a timeout or together with events.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/sync/event.h"

namespace velvica {

// Mapped onto the best the system grants the process: SCHED_FIFO for TimeCritical, nice
// values around the process's own for the middle steps, SCHED_IDLE for Idle. A hint the
// system refuses (no privilege) leaves the default priority, silently.
enum class ThreadPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };

class Thread {
public:
    Thread();
    // Starts `body` at once; see Start.
    template <typename F>
    requires std::is_invocable_v<F&>
    explicit Thread(F&& body, std::string name = {},
                    ThreadPriority priority = ThreadPriority::Normal)
        : Thread() {
        Start(std::function<void()>(std::forward<F>(body)), std::move(name), priority);
    }
    // Waits for the body to return (see Join).
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs `body` on a new thread named `name` (the first 15 bytes show in debuggers).
    // False when a thread of this object is still to be joined or none could be created.
    bool Start(std::function<void()> body, std::string name = {},
               ThreadPriority priority = ThreadPriority::Normal);

    // Waits for the body to return and cleans the thread up. No effect when nothing runs,
    // nor when called from the thread itself (the thread is then left to end on its own).
    void Join();
    // True from Start until Join.
    bool Joinable() const { return thread_.joinable(); }

    // Waits up to `timeoutMs` for the body to return: WAIT_OBJECT_0 or WAIT_TIMEOUT. A
    // Thread that was never started counts as ended.
    std::uint32_t Wait(std::uint32_t timeoutMs) { return finished_->Wait(timeoutMs); }
    // Signalled while no body runs (manual reset); for WaitForMultiple.
    WaitableObject& Finished() { return *finished_; }

    // Applies a priority or a name to the calling thread.
    static void SetCurrentPriority(ThreadPriority priority);
    static void SetCurrentName(std::string_view name);

private:
    // Shared with the running body, which may outlive a Thread destroyed by its own thread.
    std::shared_ptr<Event> finished_ = std::make_shared<Event>(EventReset::Manual, true);
    bool detached_ = false;
    std::thread thread_;
};

}  // namespace velvica
