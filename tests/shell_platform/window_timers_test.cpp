// The window timers: periods, restart semantics, killing, and the order of expiries.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "player/shell/window_timers.h"

namespace velvica::player {
namespace {

using Clock = WindowTimers::Clock;
using std::chrono::milliseconds;

const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);

// Every expiry at `now`, in the order they are taken.
std::vector<std::uint32_t> TakeAll(WindowTimers& timers, Clock::time_point now) {
    std::vector<std::uint32_t> ids;
    while (const auto id = timers.TakeExpired(now)) {
        ids.push_back(*id);
    }
    return ids;
}

struct Start {
    std::uint32_t id;
    std::uint32_t periodMs;
    std::int64_t atMs;  // after t0
};

struct ExpiryCase {
    const char* name;
    std::vector<Start> starts;
    std::int64_t takenAtMs;
    std::vector<std::uint32_t> expired;
    std::int64_t nextDeadlineMs;  // after t0; -1 for none
};

class TimerExpiries : public testing::TestWithParam<ExpiryCase> {};

TEST_P(TimerExpiries, ExpireInDeadlineOrderAndRunOn) {
    const ExpiryCase& c = GetParam();
    WindowTimers timers;
    for (const Start& start : c.starts) {
        timers.Set(start.id, start.periodMs, t0 + milliseconds(start.atMs));
    }
    EXPECT_EQ(TakeAll(timers, t0 + milliseconds(c.takenAtMs)), c.expired);
    const auto next = timers.NextDeadline();
    if (c.nextDeadlineMs < 0) {
        EXPECT_FALSE(next.has_value());
    } else {
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(*next, t0 + milliseconds(c.nextDeadlineMs));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimerExpiries,
    testing::Values(
        ExpiryCase{"NotYet", {{1, 2500, 0}}, 2499, {}, 2500},
        ExpiryCase{"OnTheDeadline", {{1, 2500, 0}}, 2500, {1}, 5000},
        // Ties go by identifier; each runs on one period from when it was taken.
        ExpiryCase{
            "EarliestFirst", {{2, 1000, 0}, {9, 300, 0}, {8, 300, 0}}, 1000, {8, 9, 2}, 1300},
        ExpiryCase{"OnlyTheDueOnes", {{2, 1000, 0}, {7, 10000, 0}}, 1000, {2}, 2000},
        // Restarting a running identifier moves its deadline.
        ExpiryCase{"RestartPostpones", {{7, 10000, 0}, {7, 10000, 5000}}, 10000, {}, 15000},
        ExpiryCase{"RestartTakesTheNewPeriod", {{6, 5500, 0}, {6, 300, 100}}, 400, {6}, 700},
        // A timer that fell behind expires once, then keeps its period from now.
        ExpiryCase{"FellBehind", {{2, 1000, 0}}, 3500, {2}, 4500},
        ExpiryCase{"TooShortPeriod", {{9, 0, 0}}, 10, {9}, 20},
        ExpiryCase{"NoneRunning", {}, 100000, {}, -1}),
    [](const testing::TestParamInfo<ExpiryCase>& info) { return std::string(info.param.name); });

TEST(WindowTimers, KillStopsOnlyThatTimer) {
    WindowTimers timers;
    timers.Set(1, 2500, t0);
    timers.Set(10, 5000, t0);
    timers.Kill(1);
    timers.Kill(4);  // not running: nothing
    EXPECT_FALSE(timers.IsRunning(1));
    EXPECT_TRUE(timers.IsRunning(10));
    EXPECT_EQ(TakeAll(timers, t0 + milliseconds(5000)), std::vector<std::uint32_t>{10});
    timers.KillAll();
    EXPECT_FALSE(timers.NextDeadline().has_value());
    EXPECT_TRUE(TakeAll(timers, t0 + milliseconds(60000)).empty());
}

TEST(WindowTimers, AKilledTimerStartsAfreshWhenSetAgain) {
    WindowTimers timers;
    timers.Set(4, 1000, t0);
    timers.Kill(4);
    timers.Set(4, 1000, t0 + milliseconds(900));
    EXPECT_TRUE(TakeAll(timers, t0 + milliseconds(1000)).empty());
    EXPECT_EQ(TakeAll(timers, t0 + milliseconds(1900)), std::vector<std::uint32_t>{4});
}

}  // namespace
}  // namespace velvica::player
