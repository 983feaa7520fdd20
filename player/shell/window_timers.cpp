// The main window's timers: restart semantics, next deadline, expiries in order.

#include "player/shell/window_timers.h"

#include <algorithm>

namespace velvica::player {

// Keeps the timers in an unsorted vector with at most one entry per identifier, because Set
// rewrites a running timer in place and appends only an unknown one. NextDeadline and TakeExpired
// therefore scan the whole vector for the smallest deadline. Callers pass in the current time;
// nothing here reads the clock.
void WindowTimers::Set(std::uint32_t id, std::uint32_t periodMs, Clock::time_point now) {
    const Clock::duration period = std::chrono::milliseconds(std::max(periodMs, kMinimumPeriodMs));
    const auto running = std::ranges::find(timers_, id, &Timer::id);
    if (running != timers_.end()) {
        running->period = period;
        running->deadline = now + period;
        return;
    }
    timers_.push_back(Timer{id, period, now + period});
}

void WindowTimers::Kill(std::uint32_t id) {
    std::erase_if(timers_, [id](const Timer& timer) { return timer.id == id; });
}

void WindowTimers::KillAll() {
    timers_.clear();
}

bool WindowTimers::IsRunning(std::uint32_t id) const {
    return std::ranges::find(timers_, id, &Timer::id) != timers_.end();
}

std::optional<WindowTimers::Clock::time_point> WindowTimers::NextDeadline() const {
    const auto earliest = std::ranges::min_element(timers_, {}, &Timer::deadline);
    if (earliest == timers_.end()) {
        return std::nullopt;
    }
    return earliest->deadline;
}

std::optional<std::uint32_t> WindowTimers::TakeExpired(Clock::time_point now) {
    Timer* due = nullptr;
    for (Timer& timer : timers_) {
        if (timer.deadline > now) {
            continue;
        }
        if (due == nullptr || timer.deadline < due->deadline ||
            (timer.deadline == due->deadline && timer.id < due->id)) {
            due = &timer;
        }
    }
    if (due == nullptr) {
        return std::nullopt;
    }
    // Counting from now, not from the old deadline, drops missed periods: with a period of 100 ms
    // and a deadline of 1000, a take at 1350 sets 1450. The deadline then lies past now, so
    // repeated calls with the same time run out.
    due->deadline = now + due->period;
    return due->id;
}

}  // namespace velvica::player
