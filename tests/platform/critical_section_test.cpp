// The recursive critical section and its scope lock.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/sync/critical_section.h"

namespace velvica {
namespace {

// Checks that the owning thread can enter the section again while other threads stay out.
// Short-lived threads probe it with TryEnter, and then four threads race on a plain counter.
TEST(CriticalSectionTest, RecursiveForTheOwnerExclusiveForOthers) {
    CriticalSection section;
    section.Enter();
    {
        AutoLock again(section);  // same thread: enters again
        bool otherGotIt = true;
        std::thread([&] { otherGotIt = section.TryEnter(); }).join();
        EXPECT_FALSE(otherGotIt);
    }
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = section.TryEnter(); }).join();
    EXPECT_FALSE(otherGotIt);  // still entered once
    section.Leave();
    // The thread that got in must also leave, because ownership belongs to a thread.
    std::thread([&] {
        otherGotIt = section.TryEnter();
        if (otherGotIt)
            section.Leave();
    }).join();
    EXPECT_TRUE(otherGotIt);
}

TEST(CriticalSectionTest, ExcludesUnderContention) {
    CriticalSection section;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                if (i % 2 == 0) {
                    AutoLock lock(section);
                    counter = counter + 1;
                } else {
                    // The standard guard locks the same section as AutoLock, so the two kinds must
                    // also exclude each other.
                    std::scoped_lock lock(section);
                    counter = counter + 1;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 4 threads with 20000 passes each; a lost increment gives less.
    EXPECT_EQ(counter, 80000);
}

}  // namespace
}  // namespace velvica
