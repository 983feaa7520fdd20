#pragma once
// WindowTimers: the main window's timers by identifier. Each runs periodically until it is
// killed; setting a running identifier restarts it with the new period. Deadlines are kept
// on the steady clock; the main loop asks for the next deadline to know how long it may wait
// and takes the expired identifiers one at a time, earliest deadline first. A timer that fell
// behind by several periods expires once and then runs on from the moment it was taken, as
// the window system's timers do. Main thread only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace velvica::player {

class WindowTimers {
public:
    using Clock = std::chrono::steady_clock;

    // Periods below this run at this period.
    static constexpr std::uint32_t kMinimumPeriodMs = 10;

    // Starts timer `id`, or restarts it, to expire `periodMs` after `now` and every
    // `periodMs` after that.
    void Set(std::uint32_t id, std::uint32_t periodMs, Clock::time_point now);
    // Stops timer `id`; nothing when it is not running.
    void Kill(std::uint32_t id);
    void KillAll();

    bool IsRunning(std::uint32_t id) const;
    // The earliest deadline of the running timers; nothing when none runs.
    std::optional<Clock::time_point> NextDeadline() const;
    // The identifier of the timer whose deadline is earliest and not after `now` (on equal
    // deadlines the lower identifier), which is then due again one period after `now`;
    // nothing when no timer has expired.
    std::optional<std::uint32_t> TakeExpired(Clock::time_point now);

private:
    struct Timer {
        std::uint32_t id = 0;
        Clock::duration period{};
        Clock::time_point deadline{};
    };

    std::vector<Timer> timers_;  // a handful at most, in no particular order
};

}  // namespace velvica::player
