// Waits for several objects: any and all, what they consume, and contention.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "platform/sync/sleep.h"
#include "platform/sync/thread.h"
#include "platform/sync/waitable.h"

namespace velvica {
namespace {

TEST(WaitForMultipleTest, AnyTakesTheLowestSignalledAndOnlyThat) {
    Event first(EventReset::Auto);
    Event second(EventReset::Auto);
    Event third(EventReset::Auto);
    EXPECT_EQ(WaitForMultiple({&first, &second, &third}, false, 0), WAIT_TIMEOUT);
    // The third event is set before the second, so the result below shows that position in the
    // list decides, not the order of signalling.
    third.Set();
    second.Set();
    EXPECT_EQ(WaitForMultiple({&first, &second, &third}, false, 0), WAIT_OBJECT_0 + 1);
    EXPECT_FALSE(second.IsSet());
    EXPECT_TRUE(third.IsSet());  // not consumed
    // The signal left on third now satisfies the wait with index 2 and is consumed, so the same
    // call then times out.
    EXPECT_EQ(WaitForMultiple({&first, &second, &third}, false, 10), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultiple({&first, &second, &third}, false, 10), WAIT_TIMEOUT);
}

TEST(WaitForMultipleTest, AllConsumesNothingUntilEverythingIsSignalled) {
    Event first(EventReset::Auto);
    Event second(EventReset::Auto);
    first.Set();
    // Only first is set. The wait runs out its 20 ms and must leave that signal in place, or the
    // second attempt below could not succeed.
    EXPECT_EQ(WaitForMultiple({&first, &second}, true, 20), WAIT_TIMEOUT);
    EXPECT_TRUE(first.IsSet());
    second.Set();
    EXPECT_EQ(WaitForMultiple({&first, &second}, true, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(first.IsSet());
    EXPECT_FALSE(second.IsSet());
}

TEST(WaitForMultipleTest, AllWaitsForTheLastObjectFromAnotherThread) {
    Event first(EventReset::Manual, true);
    Event second(EventReset::Auto);
    // The setter may run before or during the wait. Both orders work, because an auto-reset event
    // keeps its signal until a wait takes it.
    Thread setter([&] { second.Set(); });
    EXPECT_EQ(WaitForMultiple({&first, &second}, true, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(first.IsSet());  // manual reset: still set
}

// An any-waiter must not take an auto-reset event that an all-waiter cannot use yet, and
// the all-waiter must not hold on to it either.
TEST(WaitForMultipleTest, AllWaiterDoesNotStarveAnyWaiter) {
    // One signal is shared by two waiters. Since never stays unset, the all-wait can end only by
    // its 100 ms timeout, and the signal must go to the single wait on this thread.
    Event shared(EventReset::Auto);
    Event never(EventReset::Auto);
    std::atomic<std::uint32_t> allResult{0};
    Thread allWaiter([&] { allResult = WaitForMultiple({&shared, &never}, true, 100); });
    shared.Set();
    EXPECT_EQ(shared.Wait(2000), WAIT_OBJECT_0);
    // The result is stored when the wait returns, so it can be read only after the join.
    allWaiter.Join();
    EXPECT_EQ(allResult, WAIT_TIMEOUT);
}

TEST(WaitForMultipleTest, MutexAndEventTogether) {
    Mutex mutex;
    Event ready(EventReset::Auto);
    // A mutex belongs to the thread that took it, so the same thread takes and releases it here.
    // The sleep keeps it owned while the main thread begins its combined wait.
    Thread owner([&] {
        ASSERT_EQ(mutex.Wait(0), WAIT_OBJECT_0);
        ready.Set();
        Sleep(20);
        mutex.Release();
    });
    // Getting this signal proves that the other thread already owns the mutex. The wait consumes
    // the signal, so the event is set again for the combined wait.
    ASSERT_EQ(ready.Wait(INFINITE), WAIT_OBJECT_0);
    ready.Set();
    // The event is set but the mutex is owned elsewhere: waitAll takes both once it is free.
    EXPECT_EQ(WaitForMultiple({&mutex, &ready}, true, INFINITE), WAIT_OBJECT_0);
    EXPECT_FALSE(ready.IsSet());
    // Release succeeds only for the owner, which shows that the combined wait really took the
    // mutex for this thread.
    EXPECT_TRUE(mutex.Release());
}

TEST(WaitForMultipleTest, InvalidListsFail) {
    Event event(EventReset::Manual, true);
    // Three lists are refused even though the event is set: an empty one, one with a null entry,
    // and one that names the same object twice in a wait for all.
    EXPECT_EQ(WaitForMultiple(std::span<WaitableObject* const>(), false, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultiple({&event, nullptr}, false, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultiple({&event, &event}, true, 0), WAIT_FAILED);
    std::vector<std::unique_ptr<Event>> many;
    std::vector<WaitableObject*> pointers;
    // The loop runs one step past the limit, giving MAXIMUM_WAIT_OBJECTS + 1 entries. Removing one
    // pointer afterwards leaves exactly the limit, which is accepted. The events are allocated
    // singly so that their addresses hold while the vector grows.
    for (std::size_t i = 0; i <= MAXIMUM_WAIT_OBJECTS; ++i) {
        many.push_back(std::make_unique<Event>(EventReset::Manual, true));
        pointers.push_back(many.back().get());
    }
    EXPECT_EQ(WaitForMultiple(pointers, false, 0), WAIT_FAILED);
    pointers.pop_back();
    EXPECT_EQ(WaitForMultiple(pointers, true, 0), WAIT_OBJECT_0);
}

// Two producers hand one signal each per round; competing all-waiters must take each pair
// exactly once, while an unrelated any-waiter keeps the state lock busy.
TEST(WaitForMultipleTest, AllWaitersUnderContention) {
    constexpr int kRounds = 1000;
    Event left(EventReset::Auto);
    Event right(EventReset::Auto);
    Event leftTaken(EventReset::Auto);
    Event rightTaken(EventReset::Auto);
    Event noise(EventReset::Auto);
    Event stop(EventReset::Manual);
    std::atomic<int> pairs{0};

    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            while (stop.Wait(0) != WAIT_OBJECT_0) {
                // The 10 ms limit brings an idle worker back to check stop; with an infinite wait
                // it would hang once the producers had finished.
                if (WaitForMultiple({&left, &right}, true, 10) == WAIT_OBJECT_0) {
                    ++pairs;
                    leftTaken.Set();
                    rightTaken.Set();
                }
            }
        });
    }
    threads.emplace_back([&] {
        // stop comes first in the list, so WAIT_OBJECT_0 means stop. A noise signal gives index 1
        // and a quiet millisecond gives a timeout; both lead to another Set. Being manual-reset,
        // stop releases all the threads.
        while (WaitForMultiple({&stop, &noise}, false, 1) != WAIT_OBJECT_0)
            noise.Set();
    });
    // A producer waits for the acknowledgement before it signals again, because setting an
    // auto-reset event that is still set would merge two rounds into one. The events it refers to
    // outlive the threads, which are joined within the test.
    const auto producer = [&](Event& signal, Event& taken) {
        return std::thread([&] {
            for (int round = 0; round < kRounds; ++round) {
                signal.Set();
                // A lost signal ends this producer with a recorded failure, so the test still
                // reaches stop and the joins.
                if (taken.Wait(5000) != WAIT_OBJECT_0) {
                    ADD_FAILURE() << "round " << round << " was not taken";
                    return;
                }
            }
        });
    };
    std::thread leftProducer = producer(left, leftTaken);
    std::thread rightProducer = producer(right, rightTaken);
    leftProducer.join();
    rightProducer.join();
    // Stopping comes after both producers are joined, so every round has been acknowledged or
    // reported by then. With 1000 rounds, a pair lost or taken twice would show in the count.
    stop.Set();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(pairs, kRounds);
}

}  // namespace
}  // namespace velvica
