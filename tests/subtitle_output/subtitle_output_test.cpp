// The subtitle pin's frames: which queued PES packets are decoded, kept or dropped at a given
// stream time, when the shown page expires, and how packets of one display set are chained.

#include "filter/shell/subtitle_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/subtitle_output/display_set_fixture.h"

namespace velvica {
namespace {

using namespace subtitle_testing;
using Filled = CSubtitleOutput::Filled;

// Checks what CSubtitleOutput::FillFrame delivers for a given stream time and queue. The head
// packet's PTS is turned into a time relative to the first video picture; that decides whether it
// is decoded into the page, left queued or dropped, and the frame then gets the page or is
// blanked. Page ids and the first video PTS have to be set beforehand. A result of kPage does not
// mean that anything is visible, since an empty page is delivered the same way, so tests look at
// the pixels too.
constexpr std::uint64_t kFirstVideoPts = 900000;  // 10 s
constexpr REFERENCE_TIME kMs = 10000;
constexpr REFERENCE_TIME kSecond = 1000 * kMs;

// The PTS of a packet due `ms` milliseconds after the first video picture.
constexpr std::uint64_t PtsAt(std::int64_t ms) {
    // At 90 ticks to the millisecond, PtsAt(1000) is 900000 + 90000 = 990000.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(kFirstVideoPts) + 90 * ms);
}

class SubtitleOutputTest : public ::testing::Test {
protected:
    SubtitleOutputTest() : frame_(CSubtitleOutput::kFrameBytes, 0xAB) {
        output_.SetPageIds(kPage, kAncillary);
        output_.SetFirstVideoPts(kFirstVideoPts);
        // Records the pauses instead of waiting, so chained decoding takes no real time.
        output_.SetSleep([this](std::uint32_t ms) { sleeps_.push_back(ms); });
    }

    void Queue(const Bytes& payload, std::uint64_t pts) {
        queue_.Push(SubtitleFrame(payload, pts));
    }

    // The frame starts out non-zero, so an all-zero result proves that FillFrame wrote every byte.
    // The empty flag is read just before the call and passed in, as FillFrame relies on it rather
    // than on the queue.
    Filled Fill(REFERENCE_TIME now) {
        frame_.assign(frame_.size(), 0xAB);  // whatever the sample held before
        const bool empty = queue_.Count() == 0;
        return output_.FillFrame(now, empty, queue_, frame_.data());
    }

    bool FrameShowsLine() const { return Alpha(frame_.data(), kDrawnColumn, kDrawnLine) != 0; }

    // Decodes a whole display set with this time-out at `now`.
    void ShowPage(std::uint8_t timeOut, REFERENCE_TIME now) {
        // The packet is due exactly at `now`, provided that is a whole number of milliseconds. The
        // queue must be empty beforehand, or another packet would be the head.
        Queue(DisplaySetPayload(timeOut), PtsAt(now / kMs));
        ASSERT_EQ(Fill(now), Filled::kPage);
        ASSERT_TRUE(FrameShowsLine());
    }

    CSampleQueue queue_;
    CSubtitleOutput output_;
    std::vector<std::uint8_t> frame_;
    std::vector<std::uint32_t> sleeps_;
};

TEST_F(SubtitleOutputTest, StartsWithoutPageOrVideoTime) {
    CSubtitleOutput fresh;
    EXPECT_EQ(fresh.FirstVideoPts(), CSubtitleOutput::kUnknownPts);
    EXPECT_EQ(fresh.WrapCount(), 0u);
    EXPECT_EQ(fresh.PictureAspectX(), 4);
    EXPECT_EQ(fresh.PictureAspectY(), 3);
    // Before any page is decoded the display time is already 5 s, which also sets how late a first
    // packet may be.
    EXPECT_EQ(fresh.Duration(), 5 * kSecond);
    EXPECT_EQ(fresh.ShownAt(), 0);
    EXPECT_FALSE(fresh.PageShown());
    EXPECT_TRUE(fresh.IsPageClear());
    EXPECT_EQ(fresh.CompositionPageId(), 0);
}

// The time is (wraps * 2^33 + pts - first) * 1000 / 9 in units of 100 ns. In the last case 2^33 +
// 1000 - (2^33 - 8000) leaves 9000 ticks, which gives 1000000 units, or 100 ms.
TEST(SubtitlePresentationTimeTest, ConvertsTicksOnTheVideoTimeLine) {
    struct Case {
        std::uint64_t wraps, pts, first;
        REFERENCE_TIME expected;
    } const cases[] = {
        {0, 900000 + 90000, 900000, kSecond},
        {0, 900000 + 1, 900000, 111},                         // 1000 / 9, truncated
        {0, 900000 - 1, 900000, -111},                        // truncated towards zero
        {0, 0, 900000, -10 * kSecond},                        // before the first picture
        {1, 1000, (std::uint64_t{1} << 33) - 8000, 1000000},  // across the wrap: 9000 ticks
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubtitlePresentationTime(c.wraps, c.pts, c.first), c.expected) << c.pts;
}

// One whole display set queued at `dueMs` after the first picture, FillFrame at `nowMs`.
TEST_F(SubtitleOutputTest, HeadPacketIsDecodedKeptOrDroppedByItsTime) {
    // Up to 100 ms ahead a packet is decoded, up to 10 s it is kept, beyond that it is dropped. On
    // the late side the limit is the output's current display time, here the initial 5 s and not
    // the packet's own 3 s: at 6000 ms a packet due at 1000 is just in time, at 6001 it is stale.
    struct Case {
        const char* name;
        std::int64_t dueMs;
        std::int64_t nowMs;
        Filled filled;
        bool decoded;
        int leftQueued;
    } const cases[] = {
        {"due now", 1000, 1000, Filled::kPage, true, 0},
        {"due within the 100 ms lead", 1050, 1000, Filled::kPage, true, 0},
        {"due exactly at the lead", 1100, 1000, Filled::kPage, true, 0},
        {"just beyond the lead", 1101, 1000, Filled::kPage, false, 1},
        {"5 s ahead", 6000, 1000, Filled::kPage, false, 1},
        {"exactly 10 s ahead", 11000, 1000, Filled::kPage, false, 1},
        {"30 s ahead", 31000, 1000, Filled::kBlank, false, 0},
        {"late, within the display time", 1000, 6000, Filled::kPage, true, 0},
        {"stale, older than the display time", 1000, 6001, Filled::kBlank, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh output for each case, because a decoded page would change the display time that
        // the lateness check uses.
        CSubtitleOutput output;
        output.SetPageIds(kPage, kAncillary);
        output.SetFirstVideoPts(kFirstVideoPts);
        CSampleQueue queue;
        queue.Push(SubtitleFrame(DisplaySetPayload(3), PtsAt(c.dueMs)));
        std::vector<std::uint8_t> frame(CSubtitleOutput::kFrameBytes, 0xAB);

        EXPECT_EQ(output.FillFrame(c.nowMs * kMs, false, queue, frame.data()), c.filled);
        EXPECT_EQ(queue.Count(), c.leftQueued);
        EXPECT_EQ(Alpha(frame.data(), kDrawnColumn, kDrawnLine) != 0, c.decoded);
        EXPECT_EQ(output.PageShown(), c.decoded);
        if (c.decoded) {
            // Shown-at is the stream time of the frame, not the packet's presentation time: the
            // packet due at 1050 ms counts as shown at 1000.
            EXPECT_EQ(output.ShownAt(), c.nowMs * kMs);
            EXPECT_EQ(output.Duration(), 3 * kSecond);
            EXPECT_EQ(output.LastDecodedPts(), PtsAt(c.dueMs));
            EXPECT_EQ(output.LastDeliveryTime(), c.nowMs * kMs);
        } else {
            // The blank frame and the untouched (still empty) page are both transparent.
            EXPECT_TRUE(AllZero(frame));
            EXPECT_EQ(output.Duration(), 5 * kSecond);
        }
    }
}

TEST_F(SubtitleOutputTest, PacketAheadKeepsTheCurrentPage) {
    ShowPage(5, 1 * kSecond);
    // Due 2 s after the frame below: beyond the 100 ms lead but within 10 s, so it stays queued.
    // The page is repeated without its shown-at time starting over.
    Queue(DisplaySetPayload(5), PtsAt(4000));

    EXPECT_EQ(Fill(2 * kSecond), Filled::kPage);
    EXPECT_TRUE(FrameShowsLine());
    EXPECT_EQ(queue_.Count(), 1);
    EXPECT_EQ(output_.ShownAt(), 1 * kSecond);
}

TEST_F(SubtitleOutputTest, DroppedPacketsLeaveThePageAlone) {
    ShowPage(5, 1 * kSecond);
    Queue(DisplaySetPayload(5), PtsAt(40000));  // 39 s ahead

    // Dropping the packet blanks this one frame, although the page is only 1 ms old.
    EXPECT_EQ(Fill(1 * kSecond + kMs), Filled::kBlank);
    EXPECT_TRUE(AllZero(frame_));
    EXPECT_EQ(queue_.Count(), 0);
    // Not an expiry: the decoded page stays and comes back with the next empty-queue frame.
    EXPECT_TRUE(output_.PageShown());
    EXPECT_EQ(Fill(1 * kSecond + 2 * kMs), Filled::kPage);
    EXPECT_TRUE(FrameShowsLine());
}

TEST_F(SubtitleOutputTest, EmptyQueueRepeatsThePageUntilItExpires) {
    ShowPage(2, 1 * kSecond);

    // now - shown-at = time-out: still shown.
    EXPECT_EQ(Fill(3 * kSecond), Filled::kPage);
    EXPECT_TRUE(FrameShowsLine());
    EXPECT_FALSE(output_.IsPageClear());

    // The first frame after the time-out is blank, and the page is cleared with it.
    EXPECT_EQ(Fill(3 * kSecond + 1), Filled::kBlank);
    EXPECT_TRUE(AllZero(frame_));
    EXPECT_FALSE(output_.PageShown());
    EXPECT_TRUE(output_.IsPageClear());
    // Filled with a non-zero value first, so that the zeros can only come from the cleared page.
    std::vector<std::uint8_t> page(CSubtitleOutput::kFrameBytes, 0xAB);
    output_.CopyPage(page.data());
    EXPECT_TRUE(AllZero(page));

    // It stays blank until a new page is decoded.
    EXPECT_EQ(Fill(10 * kSecond), Filled::kBlank);
    EXPECT_TRUE(AllZero(frame_));
}

TEST_F(SubtitleOutputTest, ExpiryAlsoBlanksFramesWhilePacketsWaitAhead) {
    ShowPage(2, 1 * kSecond);
    Queue(DisplaySetPayload(2), PtsAt(8000));

    // The waiting packet is 4 s ahead and is kept, but the page from 1 s ended at 3 s, so the
    // frame is blank and the page is cleared.
    EXPECT_EQ(Fill(4 * kSecond), Filled::kBlank);
    EXPECT_TRUE(output_.IsPageClear());
    EXPECT_EQ(queue_.Count(), 1);
}

TEST_F(SubtitleOutputTest, NothingShownYetNeverExpires) {
    // Shown-at 0 means no page was shown: the (empty) page is delivered, not an expiry.
    EXPECT_EQ(Fill(60 * kSecond), Filled::kPage);
    EXPECT_TRUE(AllZero(frame_));
}

// A time-out of 0 still shows the page in the frame that decodes it, because no time has passed
// since shown-at; ShowPage checks that the line is there.
TEST_F(SubtitleOutputTest, DisplayTimeIsThePageTimeOutUpToFiveSeconds) {
    struct Case {
        std::uint8_t timeOut;
        REFERENCE_TIME duration;
    } const cases[] = {
        {0, 0}, {2, 2 * kSecond}, {5, 5 * kSecond}, {6, 5 * kSecond}, {255, 5 * kSecond}};
    REFERENCE_TIME now = 1 * kSecond;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.timeOut));
        ShowPage(c.timeOut, now);
        EXPECT_EQ(output_.Duration(), c.duration);
        EXPECT_EQ(SubtitleDisplayDuration(c.timeOut), c.duration);
        // Moves on by more than the longest display time, so each page has run out before the next
        // one is decoded.
        now += 10 * kSecond;
    }
}

TEST_F(SubtitleOutputTest, SixSecondTimeOutExpiresAfterFive) {
    ShowPage(6, 1 * kSecond);
    // Five seconds after the page was shown at 1 s, the cap has been reached but not passed.
    EXPECT_EQ(Fill(6 * kSecond), Filled::kPage);
    EXPECT_EQ(Fill(6 * kSecond + 1), Filled::kBlank);
}

// Without the first video PTS a packet has no stream time, so it can be judged neither due nor
// stale and has to stay queued.
TEST_F(SubtitleOutputTest, UnknownVideoTimeGivesBlankFramesAndKeepsThePackets) {
    output_.SetFirstVideoPts(CSubtitleOutput::kUnknownPts);
    Queue(DisplaySetPayload(3), PtsAt(0));
    Queue(DisplaySetPayload(3), PtsAt(100));

    EXPECT_EQ(Fill(5 * kSecond), Filled::kBlank);
    EXPECT_TRUE(AllZero(frame_));
    EXPECT_EQ(queue_.Count(), 2);
    EXPECT_FALSE(output_.PageShown());

    output_.SetFirstVideoPts(kFirstVideoPts);
    // Both packets are due by now, but the first holds a whole display set, so decoding stops
    // there and the second waits for a later frame.
    EXPECT_EQ(Fill(1 * kSecond), Filled::kPage);
    EXPECT_EQ(queue_.Count(), 1);
}

TEST_F(SubtitleOutputTest, QueueReadEmptyBeforehandIsNotLookedAt) {
    Queue(DisplaySetPayload(3), PtsAt(1000));
    frame_.assign(frame_.size(), 0xAB);
    // The flag claims an empty queue while a due packet is in it, as when a packet arrives just
    // after the count was read. It is left for the next frame.
    EXPECT_EQ(output_.FillFrame(1 * kSecond, true, queue_, frame_.data()), Filled::kPage);
    EXPECT_EQ(queue_.Count(), 1);
    EXPECT_TRUE(AllZero(frame_));  // the empty page
}

// With the wrap counted, the packet is 90000 + 90000 ticks, or 2 s, after the first picture.
// Without it the difference is 180000 - 2^33 ticks, about 26.5 hours in the past, and the packet
// is dropped as stale.
TEST_F(SubtitleOutputTest, WrapCountPlacesPacketsAfterThePtsWrap) {
    constexpr std::uint64_t kLateFirstPts = (std::uint64_t{1} << 33) - 90000;  // 1 s before
    struct Case {
        int wraps;
        Filled filled;
        bool decoded;
    } const cases[] = {
        {1, Filled::kPage, true},    // 2 s after the first picture: due
        {0, Filled::kBlank, false},  // without the wrap it looks ages old: stale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wraps);
        CSubtitleOutput output;
        output.SetPageIds(kPage, kAncillary);
        output.SetFirstVideoPts(kLateFirstPts);
        for (int i = 0; i < c.wraps; ++i)
            output.AddWrap();
        EXPECT_EQ(output.WrapCount(), static_cast<std::uint64_t>(c.wraps));
        CSampleQueue queue;
        queue.Push(SubtitleFrame(DisplaySetPayload(3), 90000));
        std::vector<std::uint8_t> frame(CSubtitleOutput::kFrameBytes);

        EXPECT_EQ(output.FillFrame(2 * kSecond, false, queue, frame.data()), c.filled);
        EXPECT_EQ(queue.Count(), 0);
        EXPECT_EQ(Alpha(frame.data(), kDrawnColumn, kDrawnLine) != 0, c.decoded);
    }
}

TEST_F(SubtitleOutputTest, ChainsPacketsUntilTheDisplaySetIsComplete) {
    // Decoding goes on to the next packet until a display set is complete, the queue is empty or
    // 12 packets have been taken. Foreign data completes nothing, so the set behind it is decoded
    // in the same call.
    struct Case {
        const char* name;
        std::vector<unsigned> packets;
        int decodedPackets;  // from the head
        bool drawn;
    } const cases[] = {
        {"whole set", {kWholeSet, kWholeSet}, 1, true},
        {"split in two", {kFirstHalf, kSecondHalf, kWholeSet}, 2, true},
        {"split, second half not yet queued", {kFirstHalf}, 1, false},
        {"not subtitle data first", {0x100, kWholeSet}, 2, true},
        {"never complete: at most 12 packets", std::vector<unsigned>(14, kFirstHalf), 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSubtitleOutput output;
        output.SetPageIds(kPage, kAncillary);
        output.SetFirstVideoPts(kFirstVideoPts);
        std::vector<std::uint32_t> sleeps;
        output.SetSleep([&](std::uint32_t ms) { sleeps.push_back(ms); });
        CSampleQueue queue;
        std::int64_t dueMs = 1000;
        for (unsigned parts : c.packets) {
            Bytes payload = DisplaySetPayload(4, parts);
            // 0x100 is none of the segment bits; it marks the case whose packet is no subtitle
            // data at all.
            if (parts == 0x100)
                payload = {0x47, 0x00, 0x01};
            // Only the head is checked against the time; the rest may be far ahead.
            queue.Push(SubtitleFrame(payload, PtsAt(dueMs)));
            // The next packet is due 20 s later, which is past the 10 s limit and would get it
            // dropped if it were the head.
            dueMs += 20000;
        }
        std::vector<std::uint8_t> frame(CSubtitleOutput::kFrameBytes);

        EXPECT_EQ(output.FillFrame(1 * kSecond, false, queue, frame.data()), Filled::kPage);
        EXPECT_EQ(queue.Count(), static_cast<int>(c.packets.size()) - c.decodedPackets);
        // One pause of 20 ms lies between two decoded packets and none follows the last: 12
        // packets make 11 pauses, a single one makes none.
        EXPECT_EQ(sleeps, std::vector<std::uint32_t>(c.decodedPackets - 1, 20u));
        EXPECT_EQ(Alpha(frame.data(), kDrawnColumn, kDrawnLine) != 0, c.drawn);
        // The PTS kept is that of the head, even when later packets completed the set or the head
        // held foreign data.
        EXPECT_EQ(output.LastDecodedPts(), PtsAt(1000));
        EXPECT_EQ(output.Duration(), 4 * kSecond);
    }
}

TEST_F(SubtitleOutputTest, OtherPagesAreNotDrawn) {
    // The fixture's segments carry page id 1, so neither id matches. The packet is used up all the
    // same, and the page delivered is empty.
    output_.SetPageIds(7, 8);
    Queue(DisplaySetPayload(3), PtsAt(1000));
    EXPECT_EQ(Fill(1 * kSecond), Filled::kPage);
    EXPECT_EQ(queue_.Count(), 0);
    EXPECT_TRUE(AllZero(frame_));
}

TEST_F(SubtitleOutputTest, CopyPageGivesTheDecodedPage) {
    ShowPage(3, 1 * kSecond);
    std::vector<std::uint8_t> page(CSubtitleOutput::kFrameBytes);
    output_.CopyPage(page.data());
    // The whole buffers are compared, so the frame must be an exact copy of the page.
    EXPECT_EQ(page, frame_);
}

TEST_F(SubtitleOutputTest, KeepsPageIdsAndAspect) {
    output_.SetPictureAspect(16, 9);
    // The ids come from the fixture's constructor; setting the aspect must leave them alone.
    EXPECT_EQ(output_.CompositionPageId(), kPage);
    EXPECT_EQ(output_.AncillaryPageId(), kAncillary);
    EXPECT_EQ(output_.PictureAspectX(), 16);
    EXPECT_EQ(output_.PictureAspectY(), 9);
}

}  // namespace
}  // namespace velvica
