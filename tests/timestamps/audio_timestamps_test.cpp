// AudioTimestamps: the first sample's place relative to the first video PTS, wraps and jumps,
// discontinuities, frames without a PTS; stop equals start and no sample is a sync point.

#include "filter/shell/audio_timestamps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "filter/input/graph_events.h"
#include "stamp_test_support.h"

namespace velvica {
namespace {

using stamp_test::Event;
using stamp_test::RecordingAudioHost;
using stamp_test::TimedFrame;

constexpr std::uint64_t kUnknown = PesFrame::kUnknownPts;

// One frame and the stamp it must get. PTS values count 90000 per second and times are in 100 ns
// units, so a start is ticks * 1000 / 9: 2160 ticks give 240000.
struct Row {
    std::uint64_t pts = 0;
    REFERENCE_TIME start = 0;
    // In the first row this is just the expected output, since the test never sets the input flag
    // there.
    bool discontinuity = false;  // in and out
    bool present = true;
};

struct AudioCase {
    std::string name;
    // Left unknown, the first frame starts at zero and no event is expected. With 900000, a frame
    // at 945000 starts 45000 ticks later, at 5000000, and the offset event carries a thousandth of
    // that, 5000.
    std::uint64_t firstVideoPts = kUnknown;
    std::vector<Row> rows;
    std::vector<Event> events;
};

void PrintTo(const AudioCase& c, std::ostream* out) {
    *out << c.name;
}

class AudioTimelineTest : public ::testing::TestWithParam<AudioCase> {};

// One AudioTimestamps stamps all rows of a case, so a row's expected start depends on the rows
// before it. After a jump the previous start is kept, plus the distance from the video if known:
// 5240000 + 5000000 = 10240000. Across the wrap, 8589930000 to 1000 is 4592 + 1000 = 5592 ticks,
// or 621333 units.
TEST_P(AudioTimelineTest, StampsEachFrame) {
    const AudioCase& c = GetParam();
    AudioTimestamps stamps;
    RecordingAudioHost host;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        const Row& row = c.rows[i];
        PesFrame frame = TimedFrame(row.present ? row.pts : 0, 0);
        frame.pts_present = row.present ? 1 : 0;
        frame.first_video_pts = c.firstVideoPts;
        // Set on purpose, so that the check below shows the flag is not passed on to an audio
        // sample.
        frame.sync_point = 1;
        // The first sample always starts a new stream.
        frame.discontinuity = (row.discontinuity && i > 0) ? 1 : 0;
        const SampleStamp got = stamps.Stamp(frame, host);
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(got.start, row.start);
        EXPECT_EQ(got.stop, got.start);
        EXPECT_EQ(got.discontinuity, row.discontinuity);
        EXPECT_FALSE(got.sync_point);
    }
    // Compared once after the last frame, so an event posted again by a later frame fails the
    // case.
    EXPECT_EQ(host.events, c.events);
}

// 24 ms audio frames: 2160 ticks, 240000 units.
const AudioCase kAudioCases[] = {
    {.name = "WithoutFirstVideoPtsStartsAtZero",
     .rows = {{900000, 0, true}, {902160, 240000}, {904320, 480000}}},
    {.name = "StartsAtItsDistanceFromTheFirstVideoPts",
     .firstVideoPts = 900000,
     .rows = {{945000, 5000000, true}, {947160, 5240000}},
     .events = {{kEventAudioStartOffset, 5000, 0}, {kEventFirstAudioSample, 0, 0}}},
    {.name = "AudioAheadOfVideoStartsBeforeZero",
     .firstVideoPts = 909000,
     .rows = {{900000, -1000000, true}, {902160, -760000}},
     .events = {{kEventAudioStartOffset, -1000, 0}, {kEventFirstAudioSample, 0, 0}}},
    {.name = "WrapKeepsTimesIncreasing",
     .rows = {{8589930000, 0, true}, {1000, 621333}, {3160, 861333}}},
    {.name = "JumpWithoutFirstVideoPtsContinuesFromPreviousStart",
     .rows = {{900000, 0, true}, {902160, 240000}, {3000000, 240000}, {3002160, 480000}}},
    {.name = "JumpKeepsTheDistanceFromTheVideo",
     .firstVideoPts = 900000,
     .rows = {{945000, 5000000, true}, {947160, 5240000}, {5000000, 10240000}, {5002160, 10480000}},
     .events = {{kEventAudioStartOffset, 5000, 0}, {kEventFirstAudioSample, 0, 0}}},
    {.name = "JumpAfterWrapContinuesFromPreviousStart",
     .rows = {{8589930000, 0, true}, {1000, 621333}, {2000000, 621333}, {2002160, 861333}}},
    {.name = "DiscontinuityFlagIsPassedOn",
     .rows = {{900000, 0, true}, {902160, 240000, true}, {904320, 480000}}},
    {.name = "FrameWithoutPtsPlaysOnWithoutMovingTheTimeline",
     .firstVideoPts = 900000,
     .rows = {{945000, 5000000, true},
              {947160, 5240000},
              {0, 5240000, false, false},
              {949320, 5480000}},
     .events = {{kEventAudioStartOffset, 5000, 0}, {kEventFirstAudioSample, 0, 0}}},
};

// The case name becomes part of the test name, so it must be unique and hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Timelines, AudioTimelineTest, ::testing::ValuesIn(kAudioCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velvica
