// The waitable mutex: ownership, recursion, timed waits across threads.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "platform/sync/thread.h"

namespace velvica {
namespace {

// Checks who may hold and release the mutex. A wait that returns WAIT_OBJECT_0 takes it and has to
// be matched by a Release on the same thread; Release returns false when the caller does not own
// it. Helper threads show the state as seen by a thread that is not the owner.
TEST(MutexTest, OwnerMayEnterAgainAndMustReleaseAsOften) {
    Mutex mutex;
    ASSERT_EQ(mutex.Wait(0), WAIT_OBJECT_0);
    ASSERT_EQ(mutex.Wait(0), WAIT_OBJECT_0);
    EXPECT_TRUE(mutex.Release());
    std::uint32_t other = 0;
    Thread([&] { other = mutex.Wait(0); }).Join();
    EXPECT_EQ(other, WAIT_TIMEOUT);  // still held once
    EXPECT_TRUE(mutex.Release());
    EXPECT_FALSE(mutex.Release());  // no longer owned
    Thread([&] {
        other = mutex.Wait(0);
        mutex.Release();
    }).Join();
    EXPECT_EQ(other, WAIT_OBJECT_0);
}

TEST(MutexTest, ReleaseByAnotherThreadIsRefused) {
    // True makes the constructing thread the owner from the start.
    Mutex mutex(true);
    bool released = true;
    Thread([&] { released = mutex.Release(); }).Join();
    EXPECT_FALSE(released);
    EXPECT_TRUE(mutex.Release());
}

TEST(MutexTest, TimedWaitAcrossThreads) {
    Mutex mutex;
    Event held(EventReset::Manual);
    Event letGo(EventReset::Manual);
    Thread owner([&] {
        mutex.Wait(INFINITE);
        // Signalled only once the mutex is taken, so the 20 ms wait below is sure to find it held.
        held.Set();
        letGo.Wait(INFINITE);
        mutex.Release();
    });
    ASSERT_EQ(held.Wait(INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(mutex.Wait(20), WAIT_TIMEOUT);
    letGo.Set();
    // The owner may not have released yet when letGo is set, so this wait needs time.
    EXPECT_EQ(mutex.Wait(5000), WAIT_OBJECT_0);
    EXPECT_TRUE(mutex.Release());
}

TEST(MutexTest, ExcludesUnderContention) {
    Mutex mutex;
    int counter = 0;  // guarded by the mutex only
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // A fatal failure returns from this lambda only, so the other threads go on.
                ASSERT_EQ(mutex.Wait(INFINITE), WAIT_OBJECT_0);
                counter = counter + 1;
                mutex.Release();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 8000);
}

}  // namespace
}  // namespace velvica
