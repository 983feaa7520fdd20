// The DVB decoding thread and GetSubtitleFrame's take: the subtitle frame state (3 nothing,
// 2 new page, 1 taken) through decoding, taking and expiry, packets that wait for their
// time, the wait for the first video PTS and the end on the stop event.

#include "filter/shell/dvb_decoding_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "filter/shell/udp_multicast.h"
#include "platform/media/filter_interfaces.h"
#include "platform/sync/thread.h"
#include "tests/subtitle_output/display_set_fixture.h"

namespace velvica {
namespace {

using namespace subtitle_testing;

// Steps DvbDecodingLoop at chosen stream times, so that changes of the state byte can be pinned
// down to one 100 ns unit. A step decodes the head of the queue once its time has passed and marks
// a completed page new; a take copies the picture out and marks it taken, and only a taken page
// expires. Loop and take share the state byte, the output and the filter lock, and the output must
// know the first video PTS before the loop can start. Later tests run the loop on a real thread or
// let other consumers compete with it.
constexpr std::uint64_t kFirstVideoPts = 900000;
// REFERENCE_TIME counts units of 100 ns, so 10000 of them make one millisecond.
constexpr REFERENCE_TIME kMs = 10000;
constexpr REFERENCE_TIME kSecond = 1000 * kMs;

constexpr std::uint8_t kNone = static_cast<std::uint8_t>(kSubtitleFrameNone);
constexpr std::uint8_t kNew = static_cast<std::uint8_t>(kSubtitleFrameNew);
constexpr std::uint8_t kTaken = static_cast<std::uint8_t>(kSubtitleFrameCurrent);

// PTS ticks run at 90 kHz, 90 to the millisecond: PtsAt(1000) is 900000 + 90000 = 990000.
constexpr std::uint64_t PtsAt(std::int64_t ms) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(kFirstVideoPts) + 90 * ms);
}

class DvbDecodingLoopTest : public ::testing::Test {
protected:
    // The loop changes state_ itself, so the tests can read each result there. The clock callback
    // fails while clockTime_ is empty; that matters to Step() and Run(), while StepAt() is handed
    // its time.
    DvbDecodingLoopTest()
        : loop_(filterLock_, state_, queue_, output_, stop_, [this](REFERENCE_TIME& now) {
              if (!clockTime_)
                  return VFW_E_NO_CLOCK;
              now = *clockTime_;
              return S_OK;
          }) {
        output_.SetPageIds(kPage, kAncillary);
        output_.SetFirstVideoPts(kFirstVideoPts);
    }

    // A failed ASSERT_TRUE leaves only this helper; the test that called it goes on.
    void Start() { ASSERT_TRUE(loop_.TryStart()); }
    void Queue(const Bytes& payload, std::int64_t dueMs) {
        queue_.Push(SubtitleFrame(payload, PtsAt(dueMs)));
    }
    // The result names the state the take found, not the one it leaves: a new page returns
    // kSubtitleFrameNew while state_ moves to kTaken.
    HRESULT Take() { return TakeSubtitleFrame(filterLock_, state_, output_, picture_.data()); }

    CriticalSection filterLock_;
    std::uint8_t state_ = kNone;
    CSampleQueue queue_;
    CSubtitleOutput output_;
    Event stop_{EventReset::Manual, false};
    std::optional<REFERENCE_TIME> clockTime_;
    // Must stay below the members it is built with: members are constructed in declaration order
    // and destroyed in reverse, so the loop goes before what it uses.
    DvbDecodingLoop loop_;
    std::vector<std::uint8_t> picture_ = std::vector<std::uint8_t>(CSubtitleOutput::kFrameBytes);
};

// TryStart may be repeated after a refusal. Once it succeeds, the output's first video PTS is the
// loop's base, and no page has a shown-at time or duration yet.
TEST_F(DvbDecodingLoopTest, StartsOnceTheFirstVideoPtsIsKnown) {
    output_.SetFirstVideoPts(CSubtitleOutput::kUnknownPts);
    EXPECT_FALSE(loop_.TryStart());
    output_.SetFirstVideoPts(kFirstVideoPts);
    EXPECT_TRUE(loop_.TryStart());
    EXPECT_EQ(loop_.Base(), kFirstVideoPts);
    EXPECT_EQ(loop_.ShownAt(), 0);
    EXPECT_EQ(loop_.Duration(), 0);
}

TEST_F(DvbDecodingLoopTest, PageGoesFromNewToTakenToExpired) {
    Start();
    Queue(DisplaySetPayload(3), 1000);

    // Not after its time yet.
    loop_.StepAt(1 * kSecond);
    EXPECT_EQ(queue_.Count(), 1);
    EXPECT_EQ(state_, kNone);
    EXPECT_EQ(Take(), kSubtitleFrameNone);

    // A packet is due only when the stream time is past its own, so the step at exactly 1 s left
    // it queued and this one takes it.
    loop_.StepAt(1 * kSecond + kMs);
    EXPECT_EQ(queue_.Count(), 0);
    EXPECT_EQ(state_, kNew);
    EXPECT_EQ(loop_.ShownAt(), 1 * kSecond);  // its presentation time, not the step's
    EXPECT_EQ(loop_.Duration(), 3 * kSecond);

    // The player takes it once.
    EXPECT_EQ(Take(), kSubtitleFrameNew);
    EXPECT_NE(Alpha(picture_.data(), kDrawnColumn, kDrawnLine), 0);
    EXPECT_EQ(state_, kTaken);
    // With the buffer zeroed, the check after the next take proves that a page already taken is
    // not copied again.
    picture_.assign(picture_.size(), 0);
    EXPECT_EQ(Take(), kSubtitleFrameCurrent);
    EXPECT_TRUE(AllZero(picture_));

    // Expires 3 s after its presentation time.
    loop_.StepAt(4 * kSecond);
    // Exactly 3 s after the shown-at time the page still stands; it takes one more 100 ns unit to
    // end it.
    EXPECT_EQ(state_, kTaken);
    loop_.StepAt(4 * kSecond + 1);
    EXPECT_EQ(state_, kNone);
    EXPECT_EQ(Take(), kSubtitleFrameNone);
}

TEST_F(DvbDecodingLoopTest, PageNeverTakenStaysNew) {
    Start();
    Queue(DisplaySetPayload(3), 1000);
    loop_.StepAt(2 * kSecond);
    ASSERT_EQ(state_, kNew);
    // The 3 s display time is long over, yet a page still marked new does not expire, so a slow
    // player can fetch it.
    loop_.StepAt(60 * kSecond);
    EXPECT_EQ(state_, kNew);
    EXPECT_EQ(Take(), kSubtitleFrameNew);
}

TEST_F(DvbDecodingLoopTest, DisplayTimeIsThePageTimeOutUpToFiveSeconds) {
    struct Case {
        std::uint8_t timeOut;
        REFERENCE_TIME duration;
    } const cases[] = {
        {0, 0}, {3, 3 * kSecond}, {5, 5 * kSecond}, {6, 5 * kSecond}, {200, 5 * kSecond}};
    Start();
    std::int64_t dueMs = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.timeOut));
        Queue(DisplaySetPayload(c.timeOut), dueMs);
        // One millisecond past the due time, because a step at the due time itself would leave the
        // packet queued.
        loop_.StepAt((dueMs + 1) * kMs);
        EXPECT_EQ(loop_.Duration(), c.duration);
        dueMs += 10000;
    }
}

TEST_F(DvbDecodingLoopTest, SixSecondTimeOutExpiresAfterFive) {
    Start();
    Queue(DisplaySetPayload(6), 1000);
    loop_.StepAt(1 * kSecond + 1);
    // The take is needed for the expiry below, since only a taken page expires. The time-out of 6
    // s is capped at 5, so the page shown at 1 s ends just after 6 s.
    ASSERT_EQ(Take(), kSubtitleFrameNew);
    loop_.StepAt(6 * kSecond);
    EXPECT_EQ(state_, kTaken);
    loop_.StepAt(6 * kSecond + 1);
    EXPECT_EQ(state_, kNone);
}

// Neither a first half nor foreign data completes a page, so the state byte must come through
// unchanged whatever it held. The packet is still consumed, and shown-at moves to its presentation
// time.
TEST_F(DvbDecodingLoopTest, IncompleteDecodeKeepsTheStateButMovesTheTimes) {
    struct Case {
        const char* name;
        Bytes payload;
        std::uint8_t before;
    } const cases[] = {
        {"first half, nothing shown", DisplaySetPayload(4, kFirstHalf), kNone},
        {"first half, page taken", DisplaySetPayload(4, kFirstHalf), kTaken},
        {"first half, page waiting", DisplaySetPayload(4, kFirstHalf), kNew},
        {"not subtitle data", Bytes{0x47, 0x1F, 0xFF}, kTaken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSampleQueue queue;
        CSubtitleOutput output;
        output.SetPageIds(kPage, kAncillary);
        output.SetFirstVideoPts(kFirstVideoPts);
        std::uint8_t state = c.before;
        // Each case has its own loop, bound to a local state byte that starts at the value under
        // test. No clock is passed because StepAt() supplies the time.
        DvbDecodingLoop loop(filterLock_, state, queue, output, stop_, nullptr);
        ASSERT_TRUE(loop.TryStart());
        queue.Push(SubtitleFrame(c.payload, PtsAt(2000)));

        loop.StepAt(2 * kSecond + 1);
        EXPECT_EQ(queue.Count(), 0);
        EXPECT_EQ(state, c.before);
        EXPECT_EQ(loop.ShownAt(), 2 * kSecond);
    }
}

// Both packets are due at 2 s, but each step decodes one, so the decoder has to keep the
// compositions between steps. The second half has no page segment: the 4 s come from the first
// half, the shown-at time of 1040 ms from the second.
TEST_F(DvbDecodingLoopTest, SplitDisplaySetBecomesNewWithItsLastPacket) {
    Start();
    Queue(DisplaySetPayload(4, kFirstHalf), 1000);
    Queue(DisplaySetPayload(4, kSecondHalf), 1040);

    loop_.StepAt(2 * kSecond);
    EXPECT_EQ(state_, kNone);
    EXPECT_EQ(queue_.Count(), 1);  // one packet per step
    loop_.StepAt(2 * kSecond);
    EXPECT_EQ(state_, kNew);
    EXPECT_EQ(loop_.ShownAt(), 1040 * kMs);
    EXPECT_EQ(loop_.Duration(), 4 * kSecond);
    EXPECT_EQ(Take(), kSubtitleFrameNew);
    EXPECT_NE(Alpha(picture_.data(), kDrawnColumn, kDrawnLine), 0);
}

TEST_F(DvbDecodingLoopTest, PacketAheadStaysQueuedAndTheOnesBehindWait) {
    Start();
    Queue(DisplaySetPayload(3), 5000);
    Queue(DisplaySetPayload(3), 1000);  // already due, but behind

    // Only the head's time is looked at. The packet due at 1 s therefore waits behind the one due
    // at 5 s, and once it is decoded shown-at goes back from 5 s to 1 s.
    loop_.StepAt(2 * kSecond);
    EXPECT_EQ(queue_.Count(), 2);
    EXPECT_EQ(state_, kNone);
    EXPECT_EQ(loop_.ShownAt(), 0);

    loop_.StepAt(5 * kSecond + 1);
    EXPECT_EQ(queue_.Count(), 1);
    EXPECT_EQ(loop_.ShownAt(), 5 * kSecond);
    loop_.StepAt(5 * kSecond + 2);
    EXPECT_EQ(queue_.Count(), 0);
    EXPECT_EQ(loop_.ShownAt(), 1 * kSecond);
}

TEST_F(DvbDecodingLoopTest, TakenPageExpiresWhilePacketsWaitAhead) {
    Start();
    Queue(DisplaySetPayload(2), 1000);
    loop_.StepAt(1 * kSecond + 1);
    ASSERT_EQ(Take(), kSubtitleFrameNew);
    Queue(DisplaySetPayload(2), 9000);

    // The queued packet is not due until 9 s, but expiry is checked all the same: 1 s plus the 2 s
    // time-out has just passed.
    loop_.StepAt(3 * kSecond + 1);
    EXPECT_EQ(state_, kNone);
    EXPECT_EQ(queue_.Count(), 1);
}

TEST_F(DvbDecodingLoopTest, WrapCountIsAppliedToEachPacket) {
    output_.SetFirstVideoPts((std::uint64_t{1} << 33) - 90000);  // 1 s before the wrap
    Start();
    queue_.Push(SubtitleFrame(DisplaySetPayload(3), 90000));  // 1 s after it
    // Added after the start and after the push, so the count must be applied when the packet is
    // decoded. One wrap adds 2^33 ticks: 2^33 + 90000 - (2^33 - 90000) is 180000 ticks, or 2 s.
    output_.AddWrap();
    loop_.StepAt(2 * kSecond + 1);
    EXPECT_EQ(loop_.ShownAt(), 2 * kSecond);
    EXPECT_EQ(state_, kNew);
}

TEST_F(DvbDecodingLoopTest, WithoutAClockTheLastStreamTimeHolds) {
    Start();
    clockTime_ = 3 * kSecond;
    loop_.Step();
    EXPECT_EQ(loop_.Now(), 3 * kSecond);
    // From here the clock callback fails. The step keeps the 3 s it read last, which is enough to
    // make the packet due at 2 s ready.
    clockTime_.reset();
    Queue(DisplaySetPayload(3), 2000);
    loop_.Step();
    EXPECT_EQ(loop_.Now(), 3 * kSecond);
    EXPECT_EQ(state_, kNew);
}

// The failed take must not use up the page: the state stays new, and the next take with a real
// buffer still gets it.
TEST_F(DvbDecodingLoopTest, NullBufferLeavesTheNewPageWaiting) {
    Start();
    Queue(DisplaySetPayload(3), 1000);
    loop_.StepAt(2 * kSecond);
    EXPECT_EQ(TakeSubtitleFrame(filterLock_, state_, output_, nullptr), E_POINTER);
    EXPECT_EQ(state_, kNew);
    EXPECT_EQ(Take(), kSubtitleFrameNew);
}

// Waits up to `ms` for `done`.
template <typename F>
bool Eventually(F done, int ms = 5000) {
    // The steady clock keeps the limit unaffected by changes to the system time. The condition is
    // tested before the limit, so it is tried at least once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST_F(DvbDecodingLoopTest, ThreadWaitsForTheFirstVideoPtsAndEndsOnStop) {
    output_.SetFirstVideoPts(CSubtitleOutput::kUnknownPts);
    // The packet is long overdue at 10 s, so the unknown video time is the only thing holding it
    // back. Its display time is over as well, but an untaken page stays new, so the poll below
    // cannot miss it.
    clockTime_ = 10 * kSecond;
    Queue(DisplaySetPayload(3), 1000);
    Thread thread([this] { loop_.Run(); }, "dvb-decoding");

    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(queue_.Count(), 1);  // nothing taken before the video time is known
    output_.SetFirstVideoPts(kFirstVideoPts);
    EXPECT_TRUE(Eventually([this] {
        // The decoding thread writes the state byte, so it is read under the filter lock here.
        AutoLock hold(filterLock_);
        return state_ == kNew;
    }));
    EXPECT_EQ(queue_.Count(), 0);

    stop_.Set();
    EXPECT_EQ(thread.Wait(2000), WAIT_OBJECT_0);
}

// The stop event must also end the wait for the first video PTS, before any packet has been looked
// at.
TEST_F(DvbDecodingLoopTest, ThreadStillWaitingForVideoEndsOnStop) {
    output_.SetFirstVideoPts(CSubtitleOutput::kUnknownPts);
    Thread thread([this] { loop_.Run(); }, "dvb-decoding");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop_.Set();
    const std::uint32_t ended = thread.Wait(2000);
    EXPECT_EQ(ended, WAIT_OBJECT_0);
    if (ended != WAIT_OBJECT_0)
        output_.SetFirstVideoPts(kFirstVideoPts);  // lets a thread that missed the stop go on
}

// The pin's streaming thread and the decoding thread take from one queue: every packet is
// decoded by exactly one of them, and the shared decoder is never used by both at once.
TEST_F(DvbDecodingLoopTest, PinAndThreadShareQueueAndDecoder) {
    constexpr int kPackets = 300;
    // Chained packets are normally decoded with a pause between them; an empty sleep keeps the pin
    // busy and the test short.
    output_.SetSleep([](std::uint32_t) {});
    Start();

    std::atomic<bool> done{false};
    std::atomic<int> pinPages{0};
    std::thread pin([&] {
        std::vector<std::uint8_t> frame(CSubtitleOutput::kFrameBytes);
        while (!done.load()) {
            // The other consumer may empty the queue between this read and the call, so FillFrame
            // can be told there are packets and find none.
            const bool empty = queue_.Count() == 0;
            if (output_.FillFrame(1 * kMs, empty, queue_, frame.data()) ==
                CSubtitleOutput::Filled::kPage) {
                ++pinPages;
            }
        }
    });
    std::thread reader([&] {
        while (!done.load())
            Take();
    });
    // The test's own thread plays the decoding thread. Every packet is due at 0 and both consumers
    // work at 1 ms, so either may take it, and the halves of one set may go to different
    // consumers.
    for (int i = 0; i < kPackets; ++i) {
        Queue(DisplaySetPayload(5, i % 2 == 0 ? kFirstHalf : kSecondHalf), 0);
        loop_.StepAt(1 * kMs);
    }
    while (queue_.Count() > 0)
        loop_.StepAt(1 * kMs);
    // Both helper threads loop until this flag is set and must be joined before the locals they
    // capture go away.
    done = true;
    pin.join();
    reader.join();
    // Which consumer takes how many depends on scheduling; what matters is that the queue
    // drains and (under ThreadSanitizer) that the two never race on the decoder.
    EXPECT_EQ(queue_.Count(), 0);
}

}  // namespace
}  // namespace velvica
