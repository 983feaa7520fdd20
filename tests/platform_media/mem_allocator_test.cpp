// The allocator: property negotiation, committing, handing out and taking back samples, and
// waking the waiters when it is decommitted.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/module_lock.h"
#include "platform/media/mem_allocator.h"

namespace velvica::testing {
namespace {

// Exercises the allocator through its life: properties are set, buffers committed, samples handed
// out and returned, and the allocator decommitted. Most tests start from a committed allocator and
// watch the effect of a released sample, which puts its buffer back into service or wakes a
// waiting GetBuffer. Others break the order of calls, or pass bad values, and expect a particular
// error code. The threaded tests join their threads before reading the final results, and let go
// of held samples so that no GetBuffer waits for ever.
ComPtr<IMemAllocator> NewAllocator() {
    ComPtr<IMemAllocator> allocator;
    // EXPECT instead of ASSERT, because gtest's fatal assertions need a function that returns
    // void.
    EXPECT_EQ(CMemAllocator::Create(allocator), S_OK);
    return allocator;
}

// An allocator with `count` buffers of `size` bytes, committed.
ComPtr<IMemAllocator> Committed(std::int32_t count, std::int32_t size) {
    ComPtr<IMemAllocator> allocator = NewAllocator();
    // Alignment 1 and no prefix, so the granted size equals `size`.
    ALLOCATOR_PROPERTIES request{count, size, 1, 0};
    ALLOCATOR_PROPERTIES actual;
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(allocator->Commit(), S_OK);
    return allocator;
}

// The pointer carries no reference: its memory may be used while the sample is held, and after
// that the address is good for comparing only.
std::uint8_t* PointerOf(IMediaSample* sample) {
    std::uint8_t* data = nullptr;
    EXPECT_EQ(sample->GetPointer(&data), S_OK);
    return data;
}

TEST(MemAllocatorTest, GrantsRoundedPropertiesOrRefusesBadOnes) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        ALLOCATOR_PROPERTIES request;
        HRESULT result;
        ALLOCATOR_PROPERTIES granted;
    };
    // Buffer plus prefix is rounded up to a multiple of the alignment, then the prefix is taken
    // off again: 100 at 16 gives 112, and 100 + 8 = 108 gives 112 - 8 = 104. Counts of 0 and -3
    // become 1, whereas a bad alignment, size or prefix is refused. In the last row 2147483647
    // would round up to 2147483648, which no longer fits an int32.
    const Case cases[] = {
        {{4, 100, 1, 0}, S_OK, {4, 100, 1, 0}},
        {{4, 100, 16, 0}, S_OK, {4, 112, 16, 0}},
        // Prefix and data fill whole alignment units: 8 + 104 = 112.
        {{2, 100, 16, 8}, S_OK, {2, 104, 16, 8}},
        {{0, 10, 1, 0}, S_OK, {1, 10, 1, 0}},
        {{-3, 10, 1, 0}, S_OK, {1, 10, 1, 0}},
        {{1, 10, 0, 0}, VFW_E_BADALIGN, {}},
        {{1, 10, 3, 0}, VFW_E_BADALIGN, {}},
        {{1, 10, -4, 0}, VFW_E_BADALIGN, {}},
        {{1, 0, 1, 0}, E_INVALIDARG, {}},
        {{1, -5, 1, 0}, E_INVALIDARG, {}},
        {{1, 10, 1, -1}, E_INVALIDARG, {}},
        {{1, kMax, 16, 0}, E_INVALIDARG, {}},
    };
    for (const Case& c : cases) {
        // A new allocator per case, so that the VFW_E_SIZENOTSET check below cannot be met by
        // properties from an earlier row.
        ComPtr<IMemAllocator> allocator = NewAllocator();
        // No case grants -9, so a field that SetProperties left unwritten would show.
        ALLOCATOR_PROPERTIES actual{-9, -9, -9, -9};
        const HRESULT hr = allocator->SetProperties(&c.request, &actual);
        const std::string label = std::to_string(c.request.cBuffers) + "x" +
                                  std::to_string(c.request.cbBuffer) + " align " +
                                  std::to_string(c.request.cbAlign) + " prefix " +
                                  std::to_string(c.request.cbPrefix);
        EXPECT_EQ(hr, c.result) << label;
        if (FAILED(hr)) {
            // Refused properties must leave nothing behind: the allocator still counts as having
            // no size.
            EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET) << label;
            continue;
        }
        EXPECT_EQ(actual.cBuffers, c.granted.cBuffers) << label;
        EXPECT_EQ(actual.cbBuffer, c.granted.cbBuffer) << label;
        EXPECT_EQ(actual.cbAlign, c.granted.cbAlign) << label;
        EXPECT_EQ(actual.cbPrefix, c.granted.cbPrefix) << label;
        ALLOCATOR_PROPERTIES kept;
        EXPECT_EQ(allocator->GetProperties(&kept), S_OK);
        EXPECT_EQ(kept.cbBuffer, actual.cbBuffer) << label;
    }
}

TEST(MemAllocatorTest, BuffersStartOnTheAlignmentAndDoNotOverlap) {
    ComPtr<IMemAllocator> allocator = NewAllocator();
    // 100 + 8 = 108 rounds up to 128, so 120 bytes are granted after the prefix of 8.
    ALLOCATOR_PROPERTIES request{3, 100, 64, 8};
    ALLOCATOR_PROPERTIES actual;
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    std::vector<ComPtr<IMediaSample>> samples(3);
    std::vector<std::uintptr_t> starts;
    // All three samples stay held through the loop, so three different buffers are compared. With
    // a count of 3, none of the calls has to wait.
    for (auto& sample : samples) {
        ASSERT_EQ(allocator->GetBuffer(sample.Put(), 0), S_OK);
        std::uint8_t* data = PointerOf(sample.Get());
        // The alignment holds for the data itself; the prefix lies in the 8 bytes just below it.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 64, 0u);
        EXPECT_EQ(sample->GetSize(), actual.cbBuffer);
        // Writing the whole buffer and its prefix must not touch the others.
        std::memset(data - 8, 0x5A, static_cast<std::size_t>(actual.cbBuffer) + 8);
        starts.push_back(reinterpret_cast<std::uintptr_t>(data));
    }
    // Buffers may be handed out in any address order, so they are sorted before neighbours are
    // compared. The distance must cover data and prefix, 120 + 8 = 128 bytes here.
    std::sort(starts.begin(), starts.end());
    for (std::size_t i = 1; i < starts.size(); ++i)
        EXPECT_GE(starts[i] - starts[i - 1], static_cast<std::uintptr_t>(actual.cbBuffer + 8));
    samples.clear();
    allocator->Decommit();
}

TEST(MemAllocatorTest, StateRulesOfCommitAndProperties) {
    ComPtr<IMemAllocator> allocator = NewAllocator();
    ComPtr<IMediaSample> sample;
    EXPECT_EQ(allocator->GetBuffer(sample.Put(), 0), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);

    ALLOCATOR_PROPERTIES request{1, 16, 1, 0};
    ALLOCATOR_PROPERTIES actual;
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    // Committing twice is allowed and changes nothing; new properties, in contrast, are refused
    // while committed.
    EXPECT_EQ(allocator->Commit(), S_OK);
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);

    ASSERT_EQ(allocator->GetBuffer(sample.Put(), 0), S_OK);
    EXPECT_EQ(allocator->Decommit(), S_OK);
    // Decommitted with the sample still out: no new properties until it is back.
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);
    ComPtr<IMediaSample> another;
    EXPECT_EQ(allocator->GetBuffer(another.Put(), 0), VFW_E_NOT_COMMITTED);
    EXPECT_FALSE(another);
    // The last outstanding sample comes back here, which lifts the block on SetProperties; the
    // changed size of 32 is then accepted.
    sample = nullptr;
    request.cbBuffer = 32;
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(allocator->SetProperties(nullptr, &actual), E_POINTER);
    // The allocator is decommitted here, so E_POINTER instead of VFW_E_NOT_COMMITTED shows that
    // the pointer is tested first.
    EXPECT_EQ(allocator->GetBuffer(nullptr, 0), E_POINTER);
}

TEST(MemAllocatorTest, AReturnedBufferIsHandedOutAgainFresh) {
    // Two buffers, so that getting the same one back says something about the order; with one
    // there would be no choice.
    ComPtr<IMemAllocator> allocator = Committed(2, 64);
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(sample.Put(), 0), S_OK);
    std::uint8_t* const first = PointerOf(sample.Get());
    const REFERENCE_TIME start = 10;
    const REFERENCE_TIME stop = 20;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(true);
    sample->SetPreroll(true);
    sample->SetDiscontinuity(true);
    sample->SetActualDataLength(3);
    CMediaType type;
    // An arbitrary non-empty type: if it survived the return, GetMediaType below would answer
    // S_OK.
    type.majortype = GUID{1, 2, 3, {}};
    sample->SetMediaType(&type);
    sample = nullptr;

    ASSERT_EQ(allocator->GetBuffer(sample.Put(), 0), S_OK);
    EXPECT_EQ(PointerOf(sample.Get()), first);  // the most recently returned one
    REFERENCE_TIME readStart = 0;
    REFERENCE_TIME readStop = 0;
    EXPECT_EQ(sample->GetTime(&readStart, &readStop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(sample->IsPreroll(), S_FALSE);
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
    // The length is back to the whole buffer, not the 3 set by the previous holder.
    EXPECT_EQ(sample->GetActualDataLength(), 64);
    EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
    sample = nullptr;
    allocator->Decommit();
}

TEST(MemAllocatorTest, GetBufferWaitsForAReturnedSample) {
    ComPtr<IMemAllocator> allocator = Committed(1, 16);
    ComPtr<IMediaSample> held;
    ASSERT_EQ(allocator->GetBuffer(held.Put(), 0), S_OK);
    std::uint8_t* const memory = PointerOf(held.Get());

    std::atomic<bool> got{false};
    // Not atomic: the waiter writes it, and this thread reads it after join, which orders the two.
    std::uint8_t* seen = nullptr;
    std::thread waiter([&] {
        ComPtr<IMediaSample> sample;
        EXPECT_EQ(allocator->GetBuffer(sample.Put(), 0), S_OK);
        seen = PointerOf(sample.Get());
        got = true;
    });
    // Gives the waiter time to block. A waiter that starts late also leaves `got` false, so a slow
    // machine cannot fail the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got);
    // With the single buffer held here, this release is what lets the waiter's GetBuffer return.
    held = nullptr;
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(seen, memory);
    allocator->Decommit();
}

TEST(MemAllocatorTest, DecommitWakesEveryWaiter) {
    ComPtr<IMemAllocator> allocator = Committed(1, 16);
    ComPtr<IMediaSample> held;
    ASSERT_EQ(allocator->GetBuffer(held.Put(), 0), S_OK);

    std::vector<std::thread> waiters;
    std::atomic<int> refused{0};
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            ComPtr<IMediaSample> sample;
            // A waiter counts when it gets the right error and its pointer is still empty.
            if (allocator->GetBuffer(sample.Put(), 0) == VFW_E_NOT_COMMITTED && !sample)
                ++refused;
        });
    }
    // A thread that reaches GetBuffer after the decommit gets the same error, so the count of 3
    // does not depend on this delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Returns although a sample is still held; it does not wait for outstanding buffers.
    EXPECT_EQ(allocator->Decommit(), S_OK);
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(refused, 3);

    // The held sample's memory is still good; committing again takes it back into service.
    std::memset(PointerOf(held.Get()), 1, 16);
    EXPECT_EQ(allocator->Commit(), S_OK);
    held = nullptr;
    // With one buffer and no timeout, this would block for ever if the sample just released had
    // not gone back into service.
    ASSERT_EQ(allocator->GetBuffer(held.Put(), 0), S_OK);
    held = nullptr;
    allocator->Decommit();
}

TEST(MemAllocatorTest, AnOutstandingSampleKeepsTheAllocatorAlive) {
    // The checks are relative to this count, so objects alive elsewhere do not disturb them.
    const std::uint32_t before = com::ModuleLockCount();
    ComPtr<IMediaSample> sample;
    {
        ComPtr<IMemAllocator> allocator = Committed(1, 16);
        ASSERT_EQ(allocator->GetBuffer(sample.Put(), 0), S_OK);
        allocator->Decommit();
    }
    // The test's own allocator reference went with the block above. The count is still one higher
    // because the sample keeps its allocator, and it falls back when the sample is released.
    EXPECT_EQ(com::ModuleLockCount(), before + 1);
    std::memset(PointerOf(sample.Get()), 7, 16);
    sample = nullptr;
    EXPECT_EQ(com::ModuleLockCount(), before);
}

TEST(MemAllocatorTest, RefusesToTakeBackWhatItDidNotHandOut) {
    ComPtr<IMemAllocator> mine = Committed(1, 16);
    ComPtr<IMemAllocator> other = Committed(1, 16);
    ComPtr<IMediaSample> foreign;
    ASSERT_EQ(other->GetBuffer(foreign.Put(), 0), S_OK);
    // The refusal leaves `foreign` outstanding at its own allocator, and it goes back there when
    // its reference is dropped below.
    EXPECT_EQ(mine->ReleaseBuffer(foreign.Get()), E_INVALIDARG);
    EXPECT_EQ(mine->ReleaseBuffer(nullptr), E_POINTER);

    // A sample of its own that is not out.
    ComPtr<IMediaSample> own;
    ASSERT_EQ(mine->GetBuffer(own.Put(), 0), S_OK);
    // Holds no reference. Clearing `own` already returns the buffer, so a second return must be
    // refused, or the same buffer could be given to two holders.
    IMediaSample* const raw = own.Get();
    own = nullptr;
    EXPECT_EQ(mine->ReleaseBuffer(raw), E_INVALIDARG);
    foreign = nullptr;
    mine->Decommit();
    other->Decommit();
}

// Several threads take and return two buffers as fast as they can; a buffer handed to two
// holders at once shows as a changed mark.
TEST(MemAllocatorTest, ConcurrentHoldersNeverShareABuffer) {
    // Two buffers for four threads, so threads keep having to wait for one another's returns.
    ComPtr<IMemAllocator> allocator = Committed(2, 64);
    std::atomic<int> clashes{0};
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Declared inside the loop, so the buffer goes back at the end of each round and a
                // waiting thread can go on.
                ComPtr<IMediaSample> sample;
                if (allocator->GetBuffer(sample.Put(), 0) != S_OK)
                    return;
                std::uint8_t* data = PointerOf(sample.Get());
                // The marks are 1 to 4, different for each thread, so a foreign write can be told
                // apart.
                std::memset(data, t + 1, 64);
                // Invites another thread to run between writing and checking, which makes a shared
                // buffer more likely to show.
                std::this_thread::yield();
                for (int b = 0; b < 64; ++b) {
                    if (data[b] != t + 1) {
                        ++clashes;
                        // One changed byte settles it, so a shared buffer counts once per round.
                        break;
                    }
                }
                ++taken;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(clashes, 0);
    // 4 threads times 2000 rounds; a thread that left early on a failed GetBuffer would make the
    // total fall short.
    EXPECT_EQ(taken, 8000);
    allocator->Decommit();
}

}  // namespace
}  // namespace velvica::testing
