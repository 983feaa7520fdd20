// Threads with names and priority hints.

#include "platform/sync/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace velvica {

namespace {

int ProcessNice() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? nice : 0;
}

// Sets the calling thread's nice value to the process's own plus `offset`; when a raise is
// refused, to the highest the RLIMIT_NICE limit allows, if that is still a raise.
void ApplyNiceOffset(int offset) {
    const pid_t thread = ::gettid();
    const int current = ProcessNice();
    const int wanted = std::clamp(current + offset, -20, 19);
    if (wanted == current || ::setpriority(PRIO_PROCESS, thread, wanted) == 0)
        return;
    rlimit limit{};
    if (wanted < current && ::getrlimit(RLIMIT_NICE, &limit) == 0 &&
        limit.rlim_cur != RLIM_INFINITY) {
        const int floor = 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
        if (floor > wanted && floor < current)
            ::setpriority(PRIO_PROCESS, thread, floor);
    }
}

// Real-time round: a modest SCHED_FIFO priority, or the highest RLIMIT_RTPRIO allows; when
// neither is permitted, the highest nice raise the system grants.
void ApplyTimeCritical() {
    const int lowest = ::sched_get_priority_min(SCHED_FIFO);
    const int highest = ::sched_get_priority_max(SCHED_FIFO);
    sched_param param{};
    param.sched_priority = std::min(lowest + 9, highest);
    if (::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0)
        return;
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0) {
        param.sched_priority =
            static_cast<int>(std::clamp<rlim_t>(limit.rlim_cur, lowest, param.sched_priority));
        if (::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0)
            return;
    }
    ApplyNiceOffset(-15);
}

}  // namespace

Thread::Thread() = default;

Thread::~Thread() {
    Join();
}

bool Thread::Start(std::function<void()> body, std::string name, ThreadPriority priority) {
    if (thread_.joinable() || !body)
        return false;
    if (detached_) {
        // The body of the last run may still be going and will set its own event.
        finished_ = std::make_shared<Event>(EventReset::Manual, true);
        detached_ = false;
    }
    finished_->Reset();
    try {
        thread_ = std::thread(
            [finished = finished_, body = std::move(body), name = std::move(name), priority] {
                if (!name.empty())
                    SetCurrentName(name);
                SetCurrentPriority(priority);
                body();
                finished->Set();
            });
    } catch (const std::system_error&) {
        finished_->Set();
        return false;
    }
    return true;
}

void Thread::Join() {
    if (!thread_.joinable())
        return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
        detached_ = true;
        return;
    }
    thread_.join();
}

void Thread::SetCurrentPriority(ThreadPriority priority) {
    switch (priority) {
        case ThreadPriority::Idle: {
            sched_param param{};
            if (::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param) != 0) {
                ApplyNiceOffset(19);
            }
            break;
        }
        case ThreadPriority::Lowest:
            ApplyNiceOffset(10);
            break;
        case ThreadPriority::BelowNormal:
            ApplyNiceOffset(5);
            break;
        case ThreadPriority::Normal:
            break;
        case ThreadPriority::AboveNormal:
            ApplyNiceOffset(-5);
            break;
        case ThreadPriority::Highest:
            ApplyNiceOffset(-10);
            break;
        case ThreadPriority::TimeCritical:
            ApplyTimeCritical();
            break;
    }
}

void Thread::SetCurrentName(std::string_view name) {
    // The kernel keeps 15 bytes and a terminator; never cut a UTF-8 sequence in half.
    std::size_t length = std::min<std::size_t>(name.size(), 15);
    while (length > 0 && length < name.size() &&
           (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
        --length;
    }
    const std::string shortName(name.substr(0, length));
    ::pthread_setname_np(::pthread_self(), shortName.c_str());
}

}  // namespace velvica
