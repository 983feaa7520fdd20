// VideoTimestamps: sample times in PTS mode and in frame-duration mode (wraps, jumps,
// discontinuities, missing PTS values), the unit duration an H.264 stream is given, the
// start-up history, and the format changes reported to the graph.

#include "filter/shell/video_timestamps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "filter/input/graph_events.h"
#include "stamp_test_support.h"

namespace velvica {
namespace {

using stamp_test::Event;
using stamp_test::FrameWithoutPts;
using stamp_test::Offer;
using stamp_test::RecordingVideoHost;
using stamp_test::TimedFrame;

constexpr std::uint16_t kMpeg2 = 0x02;
constexpr std::uint16_t kAvc = 0x1B;
// Here a start is the previous start plus this frame's own units, and small PTS irregularities do
// not show. With 200000 per unit, a first frame at 0 followed by one of three pictures and one of
// a single picture gives starts 0, 600000 and 800000. A discontinuity goes back to the PTS: 117000
// after a first 90000 is 27000 ticks, or 3000000.
constexpr std::int32_t kFrameDurationMode = 0;
// Here a start is the distance from the first PTS, ticks * 1000 / 9: a frame at 99000 after a
// first one at 90000 starts at 1000000. Its three pictures of 200000 make it stop at 1600000.
constexpr std::int32_t kPtsMode = 1;
// One past the largest 33-bit PTS, 8589934592. A wrap is a step from the last 900000 ticks (10 s)
// before this value to a PTS below 900000. From kTop - 900000 to 0 still counts as one, while from
// kTop - 900001 to 0 is a jump.
constexpr std::uint64_t kTop = std::uint64_t{1} << 33;

// ---------------------------------------------------------------------------------------------
// Timelines: a frame sequence and the stamp each frame gets.

struct In {
    std::uint64_t pts = 0;
    // Number of units the frame lasts; the stop is the start plus this many unit durations.
    std::int32_t pictures = 2;
    bool discontinuity = false;
    bool sync = false;
    // When false, `pts` is ignored and the frame goes in without one.
    bool present = true;
};

struct Out {
    // In 100 ns units from the first frame. After a jump, meaning a step of more than 900000 ticks
    // that is no wrap, the new frame takes the previous frame's start and the timeline runs on
    // from there: 0, 400000, 400000, 800000.
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool discontinuity = false;
    bool sync = false;
};

struct Row {
    In in;
    Out out;
};

struct TimelineCase {
    std::string name;
    std::int32_t mode = kPtsMode;
    // A unit duration is a fraction because some have no whole value: 500500 / 3 is 166833.33. A
    // missing PTS advances by whole ticks per unit, here 1501 out of 1501.5, so two units are 3002
    // ticks and the next start is 333555, although the frame before it stopped at 333666.
    std::int64_t unitNum = 200000;
    std::int64_t unitDen = 1;
    std::vector<Row> rows;
    // Expected AddSubtitleWrap calls over the whole sequence. Jumps must not add to it, nor must
    // pictures that arrive reordered around a wrap.
    int wraps = 0;
};

// Without this, GoogleTest would print the raw bytes of the case on a failure.
void PrintTo(const TimelineCase& c, std::ostream* out) {
    *out << c.name;
}

// The conversion to 1 and 0 is needed because the frame's flags are numbers. What is not set here
// comes from the helpers.
PesFrame MakeFrame(const In& in) {
    PesFrame frame = in.present ? TimedFrame(in.pts, in.pictures) : FrameWithoutPts(in.pictures);
    frame.discontinuity = in.discontinuity ? 1 : 0;
    frame.sync_point = in.sync ? 1 : 0;
    return frame;
}

class VideoTimelineTest : public ::testing::TestWithParam<TimelineCase> {};

// One VideoTimestamps takes all rows in order, so a wrong stamp early in a case can upset the
// later ones; read the first failing frame first. The stream type is kMpeg2 throughout, as a kAvc
// stream would derive its own unit duration from the PTS steps and override the one the case sets.
TEST_P(VideoTimelineTest, StampsEachFrame) {
    const TimelineCase& c = GetParam();
    VideoTimestamps stamps;
    stamps.SetFormat(16, 9, 720, 576, c.unitNum, c.unitDen);
    RecordingVideoHost host;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        // A named, non-const copy, since Stamp may write a PTS into the frame.
        PesFrame frame = MakeFrame(c.rows[i].in);
        const SampleStamp got = stamps.Stamp(frame, kMpeg2, c.mode, host);
        const Out& want = c.rows[i].out;
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(got.start, want.start);
        EXPECT_EQ(got.stop, want.stop);
        EXPECT_EQ(got.discontinuity, want.discontinuity);
        EXPECT_EQ(got.sync_point, want.sync);
    }
    // Checked after the last row, so a wrap counted twice by reordered pictures shows up here.
    EXPECT_EQ(host.wraps, c.wraps);
}

// 25 frames per second as two 20 ms fields per frame: 3600 ticks, 400000 units per frame.
const TimelineCase kTimelines[] = {
    {.name = "PtsModeFollowsPts",
     .rows = {{{.pts = 90000, .sync = true}, {0, 400000, true, false}},  // first: never sync
              {{.pts = 93600, .sync = true}, {400000, 800000, false, true}},
              {{.pts = 97200}, {800000, 1200000}},
              {{.pts = 99000, .pictures = 3}, {1000000, 1600000}}}},
    {.name = "WrapKeepsTimesIncreasing",
     .rows = {{{.pts = 8589930000}, {0, 400000, true}},
              {{.pts = 1000}, {621333, 1021333}},  // 5592 ticks later
              {{.pts = 4600}, {1021333, 1421333}}},
     .wraps = 1},
    // Decode order I P B B across the wrap: the B-pictures from before the wrap arrive after
    // the P-picture from after it. They keep their place; nothing is counted twice.
    {.name = "ReorderedPicturesAcrossTheWrap",
     .rows = {{{.pts = kTop - 7200}, {0, 400000, true}},
              {{.pts = 3600}, {1200000, 1600000}},
              {{.pts = kTop - 3600}, {400000, 800000}},
              {{.pts = 0}, {800000, 1200000}},
              {{.pts = 14400}, {2400000, 2800000}}},
     .wraps = 1},
    {.name = "WrapAtTheEdgeOfTheWindow",
     .rows = {{{.pts = kTop - 900000 - 3600}, {0, 400000, true}},
              {{.pts = kTop - 900000}, {400000, 800000}},
              {{.pts = 0}, {100400000, 100800000}}},
     .wraps = 1},
    {.name = "StepBackJustShortOfTheWindowIsAJump",
     .rows = {{{.pts = kTop - 900001 - 3600}, {0, 400000, true}},
              {{.pts = kTop - 900001}, {400000, 800000}},
              {{.pts = 0}, {400000, 800000}}}},
    {.name = "WrapNeedsASmallNewPts",
     .rows = {{{.pts = 8589930000}, {0, 400000, true}},
              {{.pts = 900000}, {0, 400000}},  // not below 10 s: a jump
              {{.pts = 903600}, {400000, 800000}}}},
    {.name = "JumpRebasesToPreviousStart",
     .rows = {{{.pts = 900000}, {0, 400000, true}},
              {{.pts = 903600}, {400000, 800000}},
              {{.pts = 2703600}, {400000, 800000}},  // 20 s ahead
              {{.pts = 2707200}, {800000, 1200000}}}},
    {.name = "BackwardJumpRebasesToPreviousStart",
     .rows = {{{.pts = 5000000}, {0, 400000, true}},
              {{.pts = 5003600}, {400000, 800000}},
              {{.pts = 1000}, {400000, 800000}},
              {{.pts = 4600}, {800000, 1200000}}}},
    {.name = "StepOfExactlyTenSecondsIsNoJump",
     .rows = {{{.pts = 90000}, {0, 400000, true}}, {{.pts = 990000}, {100000000, 100400000}}}},
    {.name = "JumpAfterWrapRestartsFromPreviousStart",
     .rows = {{{.pts = 8589930000}, {0, 400000, true}},
              {{.pts = 1000}, {621333, 1021333}},
              {{.pts = 1801000}, {621333, 1021333}},
              {{.pts = 1804600}, {1021333, 1421333}}},
     .wraps = 1},
    {.name = "PtsModeDiscontinuityKeepsItsPlaceOnThePtsTimeline",
     .rows = {{{.pts = 90000}, {0, 400000, true}},
              {{.pts = 93600, .discontinuity = true}, {400000, 800000, true}},
              {{.pts = 97200}, {800000, 1200000}}}},
    {.name = "FrameDurationModeCountsUnits",
     .mode = kFrameDurationMode,
     .rows = {{{.pts = 90000}, {0, 400000, true}},
              {{.pts = 93000}, {400000, 800000}},
              {{.pts = 97300}, {800000, 1200000}},
              {{.pts = 100800}, {1200000, 1600000}}}},
    {.name = "FrameDurationModeCountsThisFramesUnitsIntoItsStart",
     .mode = kFrameDurationMode,
     .rows = {{{.pts = 90000, .pictures = 2}, {0, 400000, true}},
              {{.pts = 93600, .pictures = 3}, {600000, 1200000}},
              {{.pts = 99000, .pictures = 1}, {800000, 1000000}}}},
    {.name = "FrameDurationModeDiscontinuityRestartsFromPts",
     .mode = kFrameDurationMode,
     .rows = {{{.pts = 90000}, {0, 400000, true}},
              {{.pts = 93600}, {400000, 800000}},
              {{.pts = 117000, .discontinuity = true}, {3000000, 3400000, true}},
              {{.pts = 120600}, {3400000, 3800000}}}},
    {.name = "FrameDurationModeJumpRebasesToPreviousStart",
     .mode = kFrameDurationMode,
     .rows = {{{.pts = 90000}, {0, 400000, true}},
              {{.pts = 93600}, {400000, 800000}},
              {{.pts = 2000000}, {400000, 800000}},
              {{.pts = 2003600}, {800000, 1200000}}}},
    {.name = "MissingPtsContinuesFromPreviousFrame",
     .rows = {{{.pts = 90000}, {0, 400000, true}},
              {{.present = false}, {400000, 800000}},                  // 93600
              {{.pictures = 3, .present = false}, {800000, 1400000}},  // 97200
              {{.pts = 102600}, {1400000, 1800000}}}},
    {.name = "MissingPtsAdvancesByWholeTicksPerUnit",
     .unitNum = 500500,
     .unitDen = 3,
     .rows = {{{.pts = 90000}, {0, 333666, true}},
              {{.present = false}, {333555, 667221}}}},  // 2 × 1501 ticks later
};

// Names must be unique within the list and usable in a test name: letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Timelines, VideoTimelineTest, ::testing::ValuesIn(kTimelines),
                         [](const auto& info) { return info.param.name; });

// The PTS is filled in from the previous frame: 90000 plus two units of 1800 ticks, the 20 ms
// default that applies as no format was set. Whoever reads the frame after Stamp sees this value.
TEST(VideoTimestampsTest, MissingPtsIsWrittenIntoTheFrame) {
    VideoTimestamps stamps;
    RecordingVideoHost host;
    PesFrame first = TimedFrame(90000, 2);
    stamps.Stamp(first, kMpeg2, kPtsMode, host);
    PesFrame second = FrameWithoutPts(2);
    stamps.Stamp(second, kMpeg2, kPtsMode, host);
    EXPECT_EQ(second.pts, 93600u);
}

// With no earlier frame to continue from, the PTS becomes 0 and the timeline starts there. The
// second frame then gets 0 + 2 * 1800 = 3600 ticks, which is 400000 units, and filling it in does
// not count as a discontinuity.
TEST(VideoTimestampsTest, FirstFrameWithoutPtsStartsTheTimelineAtZero) {
    VideoTimestamps stamps;
    RecordingVideoHost host;
    PesFrame first = FrameWithoutPts(2);
    const SampleStamp a = stamps.Stamp(first, kMpeg2, kPtsMode, host);
    EXPECT_EQ(first.pts, 0u);
    EXPECT_EQ(a.start, 0);
    PesFrame second = FrameWithoutPts(2);
    const SampleStamp b = stamps.Stamp(second, kMpeg2, kPtsMode, host);
    EXPECT_EQ(second.pts, 3600u);
    EXPECT_EQ(b.start, 400000);
    EXPECT_FALSE(b.discontinuity);
}

TEST(VideoTimestampsTest, FirstSampleEventIsPostedOnce) {
    VideoTimestamps stamps;
    RecordingVideoHost host;
    for (std::uint64_t pts : {90000u, 93600u, 97200u}) {
        PesFrame frame = TimedFrame(pts);
        stamps.Stamp(frame, kMpeg2, kPtsMode, host);
    }
    // Comparing the full list also fails the test if some other event is posted for these plain
    // frames.
    EXPECT_EQ(host.events, (std::vector<Event>{{kEventFirstVideoSample, 0, 0}}));
}

// ---------------------------------------------------------------------------------------------
// Unit durations.

struct UnitSettingCase {
    std::int64_t unitNum;
    std::int64_t unitDen;
    // What CurrentFormat must report afterwards: the given pair if both halves are positive,
    // otherwise 200000 / 1.
    std::int64_t wantNum;
    std::int64_t wantDen;
};

class UnitSettingTest : public ::testing::TestWithParam<UnitSettingCase> {};

// A duration that is not a positive fraction would divide by zero or stop the times.
TEST_P(UnitSettingTest, UnusableDurationFallsBackToTwentyMilliseconds) {
    const UnitSettingCase& c = GetParam();
    VideoTimestamps stamps;
    stamps.SetFormat(16, 9, 720, 576, c.unitNum, c.unitDen);
    EXPECT_EQ(stamps.CurrentFormat().unit_num, c.wantNum);
    EXPECT_EQ(stamps.CurrentFormat().unit_den, c.wantDen);

    // Reading the format back is not enough, so this part shows that the times use it too. The
    // second frame has no PTS and the mode counts units, so its start is two units: 800000 for
    // 400000 / 1, and 333666 for 500500 / 3 after whole-number division.
    RecordingVideoHost host;
    PesFrame first = TimedFrame(90000, 2);
    stamps.Stamp(first, kMpeg2, kFrameDurationMode, host);
    PesFrame second = FrameWithoutPts(2);
    const SampleStamp stamp = stamps.Stamp(second, kMpeg2, kFrameDurationMode, host);
    EXPECT_EQ(stamp.start, 2 * c.wantNum / c.wantDen);
}

// The first two pairs are usable and must come back unchanged; each of the other four has a zero
// or negative half.
INSTANTIATE_TEST_SUITE_P(Durations, UnitSettingTest,
                         ::testing::Values(UnitSettingCase{400000, 1, 400000, 1},
                                           UnitSettingCase{500500, 3, 500500, 3},
                                           UnitSettingCase{200000, 0, 200000, 1},
                                           UnitSettingCase{0, 1, 200000, 1},
                                           UnitSettingCase{-200000, 1, 200000, 1},
                                           UnitSettingCase{200000, -1, 200000, 1}));

struct FirstStepCase {
    std::string name;
    std::int64_t step;  // second PTS − first PTS
    // The unit duration is that of a field or single picture, so a whole-frame step gives half its
    // length: 3003 ticks are 333666.67 units, and the unit is 500500 / 3.
    std::int64_t num;
    std::int64_t den;
};

void PrintTo(const FirstStepCase& c, std::ostream* out) {
    *out << c.name;
}

class AvcFirstStepTest : public ::testing::TestWithParam<FirstStepCase> {};

TEST_P(AvcFirstStepTest, SecondFrameSetsTheUnitDurationOnce) {
    const FirstStepCase& c = GetParam();
    VideoTimestamps stamps;
    // No case expects 123, so a unit duration that was left alone fails the test.
    stamps.SetFormat(1, 1, 1920, 1080, 123, 1);
    RecordingVideoHost host;
    // Large enough for the backwards case to stay above zero, and far from the wrap.
    const std::uint64_t first = 9000000;
    PesFrame a = TimedFrame(first, 1);
    stamps.Stamp(a, kAvc, kPtsMode, host);
    // The negative step is converted to unsigned and the sum wraps round to the right value:
    // 9000000 - 3003 gives 8996997.
    PesFrame b = TimedFrame(first + c.step, 1);
    const SampleStamp stamp = stamps.Stamp(b, kAvc, kPtsMode, host);
    EXPECT_EQ(stamps.CurrentFormat().unit_num, c.num);
    EXPECT_EQ(stamps.CurrentFormat().unit_den, c.den);
    // The frame has one picture, so its length is one unit, cut to a whole number: 166833 for
    // 500500 / 3. The new duration must already apply to the frame that revealed it.
    EXPECT_EQ(stamp.stop - stamp.start, c.num / c.den);  // the new unit times this frame

    PesFrame next = TimedFrame(b.pts + 3750, 1);  // would give 625000 / 3 the first time
    stamps.Stamp(next, kAvc, kPtsMode, host);
    EXPECT_EQ(stamps.CurrentFormat().unit_num, c.num);
    EXPECT_EQ(stamps.CurrentFormat().unit_den, c.den);
}

INSTANTIATE_TEST_SUITE_P(Steps, AvcFirstStepTest,
                         ::testing::Values(FirstStepCase{"Fields50Hz", 1800, 200000, 1},
                                           FirstStepCase{"Frames25Hz", 3600, 200000, 1},
                                           FirstStepCase{"MultipleOf1800And1875", 45000, 200000, 1},
                                           FirstStepCase{"Fields48Hz", 1875, 625000, 3},
                                           FirstStepCase{"Frames24Hz", 3750, 625000, 3},
                                           FirstStepCase{"Frames2997Hz", 3003, 500500, 3},
                                           FirstStepCase{"Frames2997HzBackwards", -3003, 500500, 3},
                                           FirstStepCase{"Frames14985Hz", 6006, 500500, 3},
                                           FirstStepCase{"Fields47952HzShort", 1876, 625625, 3},
                                           FirstStepCase{"Fields47952HzLong", 1877, 625625, 3},
                                           FirstStepCase{"Unrecognised", 1501, 200000, 1},
                                           FirstStepCase{"SamePts", 0, 200000, 1}),
                         [](const auto& info) { return info.param.name; });

// The step is 3003 ticks, which would give a kAvc stream 500500 / 3. For kMpeg2 the duration from
// SetFormat has to survive, and 123 cannot be mistaken for a derived value.
TEST(VideoTimestampsTest, OtherStreamTypesKeepTheirUnitDuration) {
    VideoTimestamps stamps;
    stamps.SetFormat(16, 9, 720, 576, 123, 1);
    RecordingVideoHost host;
    PesFrame a = TimedFrame(9000000);
    stamps.Stamp(a, kMpeg2, kPtsMode, host);
    PesFrame b = TimedFrame(9003003);
    stamps.Stamp(b, kMpeg2, kPtsMode, host);
    EXPECT_EQ(stamps.CurrentFormat().unit_num, 123);
}

struct HistoryCase {
    std::string name;
    std::uint16_t type;
    // Also the first step, so it sets the unit duration that holds until the history is full.
    std::int64_t step;     // between the first 149 frames
    std::int64_t lastGap;  // between frames 149 and 150
    std::int64_t num;      // the unit duration after frame 150
    std::int64_t den;
};

void PrintTo(const HistoryCase& c, std::ostream* out) {
    *out << c.name;
}

class HistoryUnitTest : public ::testing::TestWithParam<HistoryCase> {};

// The 150th frame completes the history: an H.264 stream then takes the smallest picture
// step below one unit as its unit duration.
TEST_P(HistoryUnitTest, SmallestStepSetsTheUnitDuration) {
    const HistoryCase& c = GetParam();
    VideoTimestamps stamps;
    RecordingVideoHost host;
    std::uint64_t pts = 1000000;
    // Receives the format as it was just before the last frame of the history.
    VideoTimestamps::Format before;
    for (std::size_t i = 0; i < VideoTimestamps::kHistorySize; ++i) {
        // The last turn takes the snapshot first and then uses the different gap. Taken after
        // Stamp, the snapshot would already show the result of the history.
        if (i + 1 == VideoTimestamps::kHistorySize) {
            before = stamps.CurrentFormat();
            pts += c.lastGap;
        } else if (i > 0) {
            pts += c.step;
        }
        // One picture per frame, so the gap between two PTS values is the step of a single
        // picture.
        PesFrame frame = TimedFrame(pts, 1);
        stamps.Stamp(frame, c.type, kPtsMode, host);
    }
    EXPECT_EQ(stamps.CurrentFormat().unit_num, c.num);
    EXPECT_EQ(stamps.CurrentFormat().unit_den, c.den);
    // Limited to the cases whose first step is known to give 200000 / 1. The 300000 case starts
    // from 625000 / 3, and the kMpeg2 case derives nothing.
    if (c.type == kAvc && c.step == 3600) {
        // Until then the first step ruled.
        EXPECT_EQ(before.unit_num, 200000);
        EXPECT_EQ(before.unit_den, 1);
    }
}

// 900 ticks are 100000 units. 250250 / 3 equals 750.75 ticks, so 750 and 751 both stand for it.
// Other steps are converted directly, 1001 * 1000 / 9 = 111222, and 3600 gives 400000, a whole
// step and not half of it as after the second frame. In the 300000 case the first step is 160 *
// 1875 but no multiple of 1800, hence 625000 / 3.
INSTANTIATE_TEST_SUITE_P(
    Histories, HistoryUnitTest,
    ::testing::Values(HistoryCase{"Step900", kAvc, 3600, 900, 100000, 1},
                      HistoryCase{"Step750", kAvc, 3600, 750, 250250, 3},
                      HistoryCase{"Step751", kAvc, 3600, 751, 250250, 3},
                      HistoryCase{"OtherStepInTicksToUnits", kAvc, 3600, 1001, 111222, 1},
                      HistoryCase{"RegularFrames", kAvc, 3600, 3600, 400000, 1},
                      // Two frames at the same time are no picture step.
                      HistoryCase{"RepeatedPtsIsIgnored", kAvc, 3600, 0, 400000, 1},
                      // 300000 ticks is at least one unit (625000 / 3 − 1 after the first step): no
                      // step counts and the duration stays.
                      HistoryCase{"NoStepBelowOneUnit", kAvc, 300000, 300000, 625000, 3},
                      HistoryCase{"NotForMpeg2", kMpeg2, 3600, 900, 200000, 1}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// The start-up history moves the reference to the earliest picture.

TEST(VideoTimestampsTest, HistoryMovesSubtitleReferenceButNotVideoTimes) {
    // Video times stay relative to the first frame stamped, 1007200, even after the history finds
    // an earlier picture. The subtitles alone are told of the earlier reference.
    VideoTimestamps stamps;
    RecordingVideoHost host;
    // Decode order with a reordered start: 7200, 0, 3600, then steadily upwards.
    std::vector<std::uint64_t> order = {1007200, 1000000, 1003600};
    // 160 frames go past the 150 of the history, so the times are also checked after the reference
    // was reported. The fourth entry skips 7200 ticks, from 1003600 to 1010800, because 1007200
    // was already used by the first.
    while (order.size() < 160)
        order.push_back(order.back() + (order.size() == 3 ? 7200 : 3600));
    for (std::size_t i = 0; i < order.size(); ++i) {
        PesFrame frame = TimedFrame(order[i]);
        const SampleStamp stamp = stamps.Stamp(frame, kMpeg2, kPtsMode, host);
        // The cast to signed is needed for the pictures before the reference: 1000000 - 1007200 is
        // -7200 ticks, or -800000 units.
        const auto want = (static_cast<std::int64_t>(order[i]) - 1007200) * 1000 / 9;
        // Stops at the first wrong frame; a shifted reference would otherwise report nearly the
        // same failure for the rest.
        ASSERT_EQ(stamp.start, want) << "frame " << i;
    }
    // Exactly one report, carrying the smallest PTS of the history.
    EXPECT_EQ(host.firstVideoPts, (std::vector<std::uint64_t>{1000000}));
}

// The PTS values rise from the start, so the first one is already the earliest and the host must
// not be called, even though the history fills up.
TEST(VideoTimestampsTest, HistoryLeavesSubtitleReferenceWhenFirstPtsIsEarliest) {
    VideoTimestamps stamps;
    RecordingVideoHost host;
    for (std::uint64_t i = 0; i < 160; ++i) {
        PesFrame frame = TimedFrame(1000000 + 3600 * i);
        stamps.Stamp(frame, kMpeg2, kPtsMode, host);
    }
    EXPECT_TRUE(host.firstVideoPts.empty());
}

// ---------------------------------------------------------------------------------------------
// Format tracking.

struct Facts {
    // Zero means "not known" for a frame, and the current value then stays: a frame with just
    // width 1024 on a 720x576 picture leads to 1024x576.
    std::int32_t aspect_x = 0, aspect_y = 0, width = 0, height = 0;
    // Values 0 and 1 are neither reported nor stored. The sequence 1, 8, 8, 10, 0, 8 gives events
    // for 8, 10 and 8, the last because 10 was still current.
    std::uint8_t afd = 0;
};

struct FormatCase {
    std::string name;
    Facts initial;  // from SetFormat
    std::uint16_t type = kMpeg2;
    std::vector<Facts> frames;
    // Order counts: when both change in one frame, the aspect event comes before the size event.
    std::vector<Event> events;  // without the first-sample event
    // An offer carries the complete merged format, not just the values that changed. It is
    // expected for kMpeg2 and kAvc; another stream type posts its events without an offer.
    std::vector<Offer> offers;
    // The format left after the last frame. A refused frame must leave it untouched, apart from
    // `afd`, which is taken even from a frame whose size is implausible.
    Facts after;
};

void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.name;
}

class FormatTrackingTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTrackingTest, ReportsChanges) {
    const FormatCase& c = GetParam();
    VideoTimestamps stamps;
    // SetFormat takes no afd, so a value in `initial.afd` would have no effect.
    stamps.SetFormat(c.initial.aspect_x, c.initial.aspect_y, c.initial.width, c.initial.height,
                     200000, 1);
    RecordingVideoHost host;
    std::uint64_t pts = 90000;
    for (const Facts& facts : c.frames) {
        PesFrame frame = TimedFrame(pts);
        // A steady 3600 ticks keeps jumps and wraps out of these cases.
        pts += 3600;
        frame.aspect_x = facts.aspect_x;
        frame.aspect_y = facts.aspect_y;
        frame.width = facts.width;
        frame.height = facts.height;
        frame.afd = facts.afd;
        stamps.Stamp(frame, c.type, kPtsMode, host);
    }
    std::vector<Event> events;
    // The first frame also posts the first-sample event, which has a test of its own; dropping it
    // keeps the case lists to format changes.
    std::copy_if(host.events.begin(), host.events.end(), std::back_inserter(events),
                 [](const Event& e) { return e.code != kEventFirstVideoSample; });
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(host.offers, c.offers);
    // Read once at the end, so the steps in between are checked through the events and offers.
    const VideoTimestamps::Format got = stamps.CurrentFormat();
    EXPECT_EQ(got.aspect_x, c.after.aspect_x);
    EXPECT_EQ(got.aspect_y, c.after.aspect_y);
    EXPECT_EQ(got.width, c.after.width);
    EXPECT_EQ(got.height, c.after.height);
    EXPECT_EQ(got.afd, c.after.afd);
}

// The starting format of most cases; a frame repeating it must cause neither an event nor an
// offer.
constexpr Facts kPal{16, 9, 720, 576};

const FormatCase kFormatCases[] = {
    {.name = "SizeChangePostsOnlySize",
     .initial = kPal,
     .frames = {{16, 9, 1920, 1080}},
     .events = {{kEventSizeChanged, 1920, 1080}},
     .offers = {{16, 9, 1920, 1080}},
     .after = {16, 9, 1920, 1080}},
    {.name = "AspectChangePostsOnlyAspect",
     .initial = kPal,
     .frames = {{16, 9, 1920, 1080}, {4, 3, 1920, 1080}},
     .events = {{kEventSizeChanged, 1920, 1080}, {kEventAspectChanged, 4, 3}},
     .offers = {{16, 9, 1920, 1080}, {4, 3, 1920, 1080}},
     .after = {4, 3, 1920, 1080}},
    {.name = "BothChangedPostsBoth",
     .initial = kPal,
     .type = kAvc,
     .frames = {{4, 3, 1920, 1080}},
     .events = {{kEventAspectChanged, 4, 3}, {kEventSizeChanged, 1920, 1080}},
     .offers = {{4, 3, 1920, 1080}},
     .after = {4, 3, 1920, 1080}},
    {.name = "UnchangedPostsNothing",
     .initial = kPal,
     .frames = {{16, 9, 720, 576}, {0, 0, 0, 0}},
     .after = kPal},
    {.name = "MissingValuesKeepTheCurrentOnes",
     .initial = kPal,
     .frames = {{0, 0, 1024, 0}},
     .events = {{kEventSizeChanged, 1024, 576}},
     .offers = {{16, 9, 1024, 576}},
     .after = {16, 9, 1024, 576}},
    {.name = "ImplausibleSizeIsIgnored",
     .initial = kPal,
     .frames = {{16, 9, 1000, 100}, {16, 9, 720, 576}},
     .after = kPal},
    {.name = "OtherStreamTypeIsNotOffered",
     .initial = kPal,
     .type = 0x10,
     .frames = {{4, 3, 720, 576}},
     .events = {{kEventAspectChanged, 4, 3}},
     .after = {4, 3, 720, 576}},
    {.name = "UnknownCurrentSizeBlocksChangesUntilAFrameFillsIt",
     .initial = {16, 9, 0, 0},
     .frames = {{4, 3, 0, 0}, {4, 3, 1920, 1080}},
     .events = {{kEventAspectChanged, 4, 3}, {kEventSizeChanged, 1920, 1080}},
     .offers = {{4, 3, 1920, 1080}},
     .after = {4, 3, 1920, 1080}},
    {.name = "NegativeSizeIsIgnored",
     .initial = kPal,
     .frames = {{16, 9, -1920, -1080}},
     .after = kPal},
    {.name = "AfdChangesAboveOne",
     .initial = kPal,
     .frames = {{.afd = 1}, {.afd = 8}, {.afd = 8}, {.afd = 10}, {.afd = 0}, {.afd = 8}},
     .events = {{kEventAfdChanged, 8, 0}, {kEventAfdChanged, 10, 0}, {kEventAfdChanged, 8, 0}},
     .after = {16, 9, 720, 576, 8}},
    {.name = "AfdIsReportedWithAnImplausibleFrame",
     .initial = kPal,
     .frames = {{16, 9, 1000, 100, 9}},
     .events = {{kEventAfdChanged, 9, 0}},
     .after = {16, 9, 720, 576, 9}},
};

INSTANTIATE_TEST_SUITE_P(Formats, FormatTrackingTest, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return info.param.name; });

struct RatioCase {
    std::string name;
    Facts frame;
    // When false, the frame must leave kPal in place and cause no offer.
    bool accepted;
};

void PrintTo(const RatioCase& c, std::ostream* out) {
    *out << c.name;
}

class PlausibleRatioTest : public ::testing::TestWithParam<RatioCase> {};

// A fresh VideoTimestamps per case, and a single frame, so the outcome depends on that frame's
// ratio alone.
TEST_P(PlausibleRatioTest, ChangeIsTakenOnlyWithinTheRatioLimits) {
    const RatioCase& c = GetParam();
    VideoTimestamps stamps;
    stamps.SetFormat(kPal.aspect_x, kPal.aspect_y, kPal.width, kPal.height, 200000, 1);
    RecordingVideoHost host;
    PesFrame frame = TimedFrame(90000);
    frame.aspect_x = c.frame.aspect_x;
    frame.aspect_y = c.frame.aspect_y;
    frame.width = c.frame.width;
    frame.height = c.frame.height;
    stamps.Stamp(frame, kMpeg2, kPtsMode, host);
    const VideoTimestamps::Format got = stamps.CurrentFormat();
    // The accepted cases differ from kPal in aspect or size, so taking over a frame cannot be
    // confused with ignoring it.
    const Facts want = c.accepted ? c.frame : kPal;
    EXPECT_EQ(got.aspect_x, want.aspect_x);
    EXPECT_EQ(got.aspect_y, want.aspect_y);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    // Catches a frame that is refused for the stored format but still offered.
    EXPECT_EQ(host.offers.size(), c.accepted ? 1u : 0u);
}

// The limits lie on the truncated quotients: up to 4 for width over height and up to 3 for height
// over width, for aspect and size alike. So 1600 / 400 = 4 passes and 2000 / 400 = 5 does not;
// 1200 / 400 = 3 passes and 1600 / 400 = 4 does not when the height is the larger side.
INSTANTIATE_TEST_SUITE_P(
    Ratios, PlausibleRatioTest,
    ::testing::Values(RatioCase{"AspectFourToOne", {4, 1, 720, 576}, true},
                      RatioCase{"AspectFiveToOne", {5, 1, 720, 576}, false},
                      RatioCase{"AspectOneToThree", {1, 3, 720, 576}, true},
                      RatioCase{"AspectOneToFour", {1, 4, 720, 576}, false},
                      RatioCase{"WidthFourTimesHeight", {16, 9, 1600, 400}, true},
                      RatioCase{"WidthFiveTimesHeight", {16, 9, 2000, 400}, false},
                      RatioCase{"HeightThreeTimesWidth", {16, 9, 400, 1200}, true},
                      RatioCase{"HeightFourTimesWidth", {16, 9, 400, 1600}, false},
                      // Whole-number division: 2399 / 480 is 4.
                      RatioCase{"JustUnderFiveToOne", {16, 9, 2399, 480}, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velvica
