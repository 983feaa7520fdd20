// Threads, sleeping and millisecond ticks.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>

#include "platform/sync/event.h"
#include "platform/sync/sleep.h"
#include "platform/sync/thread.h"
#include "platform/sync/tick.h"

namespace velvica {
namespace {

std::string CurrentThreadName() {
    // The zeroed buffer yields an empty string if the name can't be read.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(ThreadTest, RunsTheBodyWithItsNameAndJoinsOnDestruction) {
    std::string seenName;
    std::atomic<bool> ran{false};
    {
        // The inner scope ends the Thread's life before the checks. The short sleep makes it
        // likely that the body is still running then, so a destructor that did not join would
        // show. The join also makes it valid to read the plain string seenName afterwards.
        Thread thread(
            [&] {
                Sleep(5);
                seenName = CurrentThreadName();
                ran = true;
            },
            "velvica receive thread");
    }
    EXPECT_TRUE(ran);
    EXPECT_EQ(seenName, "velvica receive");  // the first 15 bytes
}

TEST(ThreadTest, EndIsWaitableWithATimeout) {
    Event release(EventReset::Manual);
    Thread thread;
    EXPECT_EQ(thread.Wait(0), WAIT_OBJECT_0);  // nothing started: counts as ended
    // The body blocks on release, so the thread stays alive through the next two checks until the
    // event is set.
    ASSERT_TRUE(thread.Start([&] { release.Wait(INFINITE); }, "worker"));
    EXPECT_FALSE(thread.Start([] {}));  // still running
    EXPECT_EQ(thread.Wait(20), WAIT_TIMEOUT);
    release.Set();
    // Finished() is itself a waitable object, so the end of a thread can be waited for along with
    // other objects.
    EXPECT_EQ(WaitForMultiple({&thread.Finished()}, false, 5000), WAIT_OBJECT_0);
    thread.Join();
    EXPECT_FALSE(thread.Joinable());
    std::atomic<bool> again{false};
    // After Join the same object can be started again.
    ASSERT_TRUE(thread.Start([&] { again = true; }));
    thread.Join();
    EXPECT_TRUE(again);
}

TEST(ThreadTest, EveryPriorityHintRuns) {
    for (ThreadPriority priority :
         {ThreadPriority::Idle, ThreadPriority::Lowest, ThreadPriority::BelowNormal,
          ThreadPriority::Normal, ThreadPriority::AboveNormal, ThreadPriority::Highest,
          ThreadPriority::TimeCritical}) {
        std::atomic<bool> ran{false};
        Thread thread([&] { ran = true; }, "priority", priority);
        thread.Join();
        EXPECT_TRUE(ran) << static_cast<int>(priority);
    }
}

TEST(ThreadTest, ThreadMayDestroyItsOwnThreadObject) {
    Event done(EventReset::Manual);
    auto* thread = new Thread;
    Event started(EventReset::Manual);
    // The body holds at started until Start has returned; otherwise it could delete the object
    // while Start was still using it.
    ASSERT_TRUE(thread->Start([&] {
        started.Wait(INFINITE);
        delete thread;  // joins nothing: the thread is left to end on its own
        done.Set();
    }));
    started.Set();
    EXPECT_EQ(done.Wait(5000), WAIT_OBJECT_0);
}

TEST(TickTest, MonotonicAndConsistent) {
    std::uint64_t last = GetTickCount64();
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t now = GetTickCount64();
        // Equal values are fine, since many reads fall within one millisecond.
        EXPECT_GE(now, last);
        last = now;
    }
    const std::uint32_t start = GetTickCount();
    const std::uint64_t start64 = GetTickCount64();
    // The 32-bit tick is the low half of the same clock.
    EXPECT_LT(static_cast<std::uint32_t>(start64) - start, 1000u);
    Sleep(20);
    // Unsigned subtraction stays right when the 32-bit tick wraps: from 0xFFFFFFFE to 3 gives 5.
    // The bound leaves one millisecond of slack on the 20 ms sleep.
    EXPECT_GE(static_cast<std::uint32_t>(GetTickCount() - start), 19u);
    EXPECT_GE(GetTickCount64() - start64, 19u);
    Sleep(0);
}

}  // namespace
}  // namespace velvica
