// Events: manual and auto reset, timeouts, and wakeups under contention.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/sync/tick.h"

namespace velvica {
namespace {

// Covers how events keep and clear their state, how waits time out and how threads wake each
// other. A manual event stays set through waits until Reset, while an auto event lets one wait
// pass and clears itself. A wait of 0 only polls the state; an INFINITE wait depends on a Set that
// has come or will come.
TEST(EventTest, ManualResetStaysSetForEveryWaiterUntilReset) {
    Event event(EventReset::Manual);
    EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
    event.Set();
    EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(event.Wait(10), WAIT_OBJECT_0);
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
    EXPECT_EQ(Event(EventReset::Manual, true).Wait(0), WAIT_OBJECT_0);
}

TEST(EventTest, AutoResetReleasesOneWaitThenClears) {
    Event event(EventReset::Auto, true);
    EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
    event.Set();
    event.Set();  // setting a set event changes nothing
    EXPECT_EQ(event.Wait(INFINITE), WAIT_OBJECT_0);
    EXPECT_FALSE(event.IsSet());
}

TEST(EventTest, TimedWaitTimesOutNoEarlierThanAsked) {
    Event event(EventReset::Auto);
    const std::uint64_t start = GetTickCount64();
    EXPECT_EQ(event.Wait(30), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount64() - start, 29u);  // tick granularity
}

TEST(EventTest, SetFromAnotherThreadWakesAWaiter) {
    Event event(EventReset::Auto);
    // It does not matter which side is first: if Set runs before the wait starts, the event stays
    // set until that wait takes it.
    Thread setter([&] { event.Set(); });
    EXPECT_EQ(event.Wait(INFINITE), WAIT_OBJECT_0);
}

TEST(EventTest, ManualSetWakesAllWaiters) {
    Event gate(EventReset::Manual);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            if (gate.Wait(INFINITE) == WAIT_OBJECT_0)
                ++woken;
        });
    }
    // Waiters that have not reached Wait yet still pass, because the event stays set.
    gate.Set();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken, 4);
}

// Every Set of an auto-reset event is consumed by exactly one of several competing waiters.
TEST(EventTest, AutoResetSignalsAreNeitherLostNorDoubledUnderContention) {
    constexpr int kRounds = 2000;
    Event work(EventReset::Auto);
    Event done(EventReset::Auto);
    Event stop(EventReset::Manual);
    std::atomic<int> consumed{0};
    std::vector<std::thread> consumers;
    for (int i = 0; i < 4; ++i) {
        consumers.emplace_back([&] {
            for (;;) {
                // False means that one event is enough. work has index 0 and gives WAIT_OBJECT_0;
                // stop gives the next value and ends the thread.
                const std::uint32_t result = WaitForMultiple({&work, &stop}, false, INFINITE);
                if (result != WAIT_OBJECT_0)
                    return;
                ++consumed;
                // Set only after counting. The main thread waits for it before the next work.Set,
                // so two signals never merge into one.
                done.Set();
            }
        });
    }
    int rounds = 0;
    for (; rounds < kRounds; ++rounds) {
        work.Set();
        // The time limit turns a lost signal into a failed count instead of a hang.
        if (done.Wait(5000) != WAIT_OBJECT_0)
            break;
    }
    stop.Set();
    for (std::thread& consumer : consumers)
        consumer.join();
    EXPECT_EQ(rounds, kRounds);
    EXPECT_EQ(consumed, kRounds);
    EXPECT_FALSE(work.IsSet());
}

}  // namespace
}  // namespace velvica
