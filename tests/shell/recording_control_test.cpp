// Recording control: F7 and F8 through the window procedure against a fake recorder served by
// class identifier, the stop-timer check of timer 11, the stop-time text, and the recording
// path, which always stays inside the recording folder.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/shell/recording_path.h"
#include "tests/shell/shell_test_support.h"

namespace velvica::player::testing {
namespace {

// 2011-01-31 20:30:00 in UTC, the harness's clock.
constexpr std::int64_t kStart = 1296505800;
// kStart written out as year_month_day_time. It matches only while local time is UTC, which the
// ShellHarness constructor sets through TZ.
constexpr char kStamp[] = "2011_01_31_203000";

std::string Dotted(std::uint32_t hostOrder) {
    return std::to_string(htonl(hostOrder));
}

config::PlayerSettings RecordingSettings(const std::string& folder, const std::string& mip) {
    config::PlayerSettings settings;
    settings.recfolder = folder;
    settings.mip = mip;
    return settings;
}

class Recording : public ::testing::Test {
protected:
    // Built before the test body and destroyed after it, so the recorder class stays registered
    // for the whole life of the body's local harness.
    FakeRecorderRegistration recorders;
};

TEST_F(Recording, F7StartsTheRecorderOnTheTunedChannelAndF7StopsIt) {
    ShellHarness h(MakeChannels(3), {"All"}, RecordingSettings("/rec/", "ANY"));
    // Tune takes a zero-based index, so 1 selects "Channel 2" at 239.0.0.2.
    h.shell->Navigation().Tune(1);
    h.Key(VK_F7);

    EXPECT_EQ(recorders.Log().created, 1);
    // The whole list is compared, so the order counts too: file and source are set before Start.
    // "ANY" arrives as interface 0, and the interface index is -1.
    EXPECT_EQ(
        recorders.Log().calls,
        (std::vector<std::string>{std::string("SetOutputFile /rec/Channel 2-") + kStamp + ".ts.mpg",
                                  "SetSource " + Dotted(0xEF000002) + " 5000 0 -1", "Start"}));
    EXPECT_EQ(h.Display().recordingText, "Channel 2");
    EXPECT_TRUE(h.Display().recordingTextVisible);
    h.state.WithControl([](ControlState& c) {
        EXPECT_TRUE(c.recording);
        EXPECT_EQ(c.recordStart, kStart);
        EXPECT_EQ(c.recordingName, "Channel 2");
    });

    // Tuning elsewhere leaves the recording alone.
    h.shell->Navigation().Tune(2);
    // Still the three calls from the start: no Stop, and no second SetSource for the newly tuned
    // channel.
    EXPECT_EQ(recorders.Log().calls.size(), 3u);

    h.Key(VK_F7);
    // The fake logs "Released" from its destructor, so this entry also shows that no reference to
    // the recorder is left anywhere. Stop has to come before it, right after the three starting
    // calls.
    EXPECT_EQ(recorders.Log().calls.back(), "Released");
    EXPECT_EQ(recorders.Log().calls[3], "Stop");
    EXPECT_FALSE(h.Display().recordingTextVisible);
    EXPECT_EQ(h.Display().recordingText, "");
    h.state.WithControl([](ControlState& c) {
        EXPECT_FALSE(c.recording);
        EXPECT_FALSE(c.recorder);
    });

    // The next recording makes a new recorder.
    h.Key(VK_F7);
    EXPECT_EQ(recorders.Log().created, 2);
}

TEST_F(Recording, TheRecorderMadeAtStartUpIsUsedFirst) {
    ShellHarness h(MakeChannels(1), {"All"}, RecordingSettings("/rec/", "ANY"));
    // Puts a recorder into the shared state before any key is pressed. It comes from the
    // registered fake class, so it already counts as the first one created.
    h.state.WithControl([](ControlState& c) { c.recorder = CreateRecorder(); });
    ASSERT_EQ(recorders.Log().created, 1);
    h.Key(VK_F7);
    // Still one: F7 takes the recorder it finds in the state and creates another only when there
    // is none.
    EXPECT_EQ(recorders.Log().created, 1);
    EXPECT_EQ(recorders.Log().calls.back(), "Start");
}

TEST_F(Recording, F7OnAnEmptyChannelListDoesNothing) {
    // With no channel to record, F7 must stop before it creates a recorder, not merely before it
    // starts one.
    ShellHarness h({}, {"All"}, RecordingSettings("/rec/", "ANY"));
    h.Key(VK_F7);
    EXPECT_EQ(recorders.Log().created, 0);
    h.state.WithControl([](ControlState& c) { EXPECT_FALSE(c.recording); });
    EXPECT_FALSE(h.Display().recordingTextVisible);
}

// One `mip` setting and the decimal text expected for it in the SetSource log entry.
struct InterfaceCase {
    const char* mip;
    std::string interfaceAddress;
};

// Takes the parameter through WithParamInterface because Recording already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class RecordingInterface : public Recording, public ::testing::WithParamInterface<InterfaceCase> {};

TEST_P(RecordingInterface, MipReachesTheRecorderAsTheInterface) {
    ShellHarness h(MakeChannels(1), {"All"}, RecordingSettings("/rec/", GetParam().mip));
    h.Key(VK_F7);
    // Entry 1 is read next, so a shorter log has to end the test here instead of being indexed
    // past its end.
    ASSERT_GE(recorders.Log().calls.size(), 2u);
    EXPECT_EQ(recorders.Log().calls[1],
              "SetSource " + Dotted(0xEF000001) + " 5000 " + GetParam().interfaceAddress + " -1");
}

INSTANTIATE_TEST_SUITE_P(
    Mip, RecordingInterface,
    ::testing::Values(InterfaceCase{"ANY", "0"}, InterfaceCase{"127.0.0.1", Dotted(0x7F000001)},
                      // Anything but exactly "ANY" is converted; no address gives all bits set.
                      InterfaceCase{"any", "4294967295"}, InterfaceCase{"eth0", "4294967295"}));

TEST_F(Recording, F8StepsHalfHoursUpToSixAndWrapsAfterTwelveSteps) {
    ShellHarness h(MakeChannels(1), {"All"}, RecordingSettings("/rec/", "ANY"));
    h.Key(VK_F7);
    // Twelve steps of 30 minutes reach 06:00, and the thirteenth starts over at 00:30. The clock
    // stands still meanwhile, so each text is the full time chosen.
    const std::vector<std::string> expected = {"00:30", "01:00", "01:30", "02:00", "02:30",
                                               "03:00", "03:30", "04:00", "04:30", "05:00",
                                               "05:30", "06:00", "00:30", "01:00"};
    for (std::size_t step = 0; step < expected.size(); ++step) {
        h.Key(VK_F8);
        EXPECT_EQ(h.Display().recordingText, "Channel 1 " + expected[step]) << "step " << step;
        EXPECT_TRUE(h.Display().recordingTextVisible);
    }
    EXPECT_EQ(h.window.Period(kTimerStopCheck), 5000u);
    // Fourteen presses are one full round of twelve plus two steps, so the stop lies 2 * 1800 =
    // 3600 seconds after the start.
    h.state.WithControl([](ControlState& c) { EXPECT_EQ(c.recordStop, kStart + 3600); });
}

TEST_F(Recording, F8WithoutARecordingDoesNothing) {
    ShellHarness h(MakeChannels(1), {"All"}, RecordingSettings("/rec/", "ANY"));
    h.Key(VK_F8);
    // A recordStop of 0 means that no stop time is set, and without one the check timer must not
    // run.
    EXPECT_FALSE(h.window.Running(kTimerStopCheck));
    EXPECT_FALSE(h.Display().recordingTextVisible);
    h.state.WithControl([](ControlState& c) { EXPECT_EQ(c.recordStop, 0); });
}

TEST_F(Recording, TimerElevenShowsTheTimeLeftThenEndsTheRecording) {
    ShellHarness h(MakeChannels(1), {"All"}, RecordingSettings("/rec/", "ANY"));
    // One F8 step sets the stop to kStart + 1800, which the elapsed times below are measured
    // against.
    h.Keys({VK_F7, VK_F8});

    // At 1000 seconds 800 are left, 13.3 minutes, shown as 00:13. At exactly 1800 nothing is left
    // but the recording still runs; it ends once the stop time has passed, at 1801.
    const struct {
        std::int64_t elapsed;
        bool recording;
        const char* text;
    } checks[] = {
        {1000, true, "Channel 1 00:13"}, {1800, true, "Channel 1 00:00"}, {1801, false, ""}};
    for (const auto& check : checks) {
        // The shell's clock reads this field at each call, so assigning it moves time; Fire then
        // delivers the timer message without any waiting.
        h.clock = kStart + check.elapsed;
        h.Fire(kTimerStopCheck);
        EXPECT_EQ(h.Display().recordingText, check.text) << check.elapsed;
        EXPECT_EQ(h.state.WithControl([](ControlState& c) { return c.recording; }),
                  check.recording);
        EXPECT_EQ(h.window.Running(kTimerStopCheck), check.recording);
    }
    EXPECT_EQ(recorders.Log().calls.back(), "Released");
    h.state.WithControl([](ControlState& c) { EXPECT_EQ(c.recordStop, 0); });

    // The next recording starts without a stop time.
    h.Keys({VK_F7, VK_F8});
    // The clock now stands at kStart + 1801. A stop time left over from the first recording would
    // show up here as something other than the first step.
    EXPECT_EQ(h.Display().recordingText, "Channel 1 00:30");
}

struct StopTimeCase {
    std::int64_t seconds;
    const char* text;
};

class StopTimeText : public Recording, public ::testing::WithParamInterface<StopTimeCase> {};

TEST_P(StopTimeText, RoundsToTheNearestMinute) {
    ShellHarness h(MakeChannels(1), {"All"}, RecordingSettings("/rec/", "ANY"));
    h.Key(VK_F7);
    // Calls the text routine directly to reach values that F8's half-hour steps don't give. The F7
    // before it supplies the channel name in front of the time.
    h.shell->Recording().ShowStopTime(GetParam().seconds);
    EXPECT_EQ(h.Display().recordingText, std::string("Channel 1 ") + GetParam().text);
}

// Half a minute rounds up: 29 seconds give 0 minutes, 30 give 1. 5369 seconds are 89 minutes and
// 29 seconds, so 01:29, while 1799 and 21599 round up to a full half hour and six hours.
INSTANTIATE_TEST_SUITE_P(Seconds, StopTimeText,
                         ::testing::Values(StopTimeCase{1799, "00:30"}, StopTimeCase{29, "00:00"},
                                           StopTimeCase{30, "00:01"}, StopTimeCase{0, "00:00"},
                                           StopTimeCase{5369, "01:29"},
                                           StopTimeCase{21599, "06:00"}));

struct PathCase {
    const char* folder;
    const char* name;
    const char* path;
};

// Needs no recorder or shell, since RecordingPath works on plain strings.
class RecordingPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(RecordingPaths, StayInsideTheRecordingFolder) {
    EXPECT_EQ(RecordingPath(GetParam().folder, GetParam().name, "STAMP"), GetParam().path);
}

// Each slash in a name becomes an underscore, and so does a dot in first place; later dots stay.
// "../../etc/x" thus turns into "_._.._etc_x". A folder without a final slash gets one, but an
// empty folder adds none and the path stays relative.
INSTANTIATE_TEST_SUITE_P(
    Names, RecordingPaths,
    ::testing::Values(PathCase{"/rec/", "News", "/rec/News-STAMP.ts.mpg"},
                      PathCase{"/rec", "News", "/rec/News-STAMP.ts.mpg"},
                      PathCase{"/rec/", "AC/DC Live", "/rec/AC_DC Live-STAMP.ts.mpg"},
                      PathCase{"/rec/", "../../etc/x", "/rec/_._.._etc_x-STAMP.ts.mpg"},
                      PathCase{"/rec/", ".hidden", "/rec/_hidden-STAMP.ts.mpg"},
                      PathCase{"/rec/", "Dr.Who.", "/rec/Dr.Who.-STAMP.ts.mpg"},
                      PathCase{"/rec/", "", "/rec/-STAMP.ts.mpg"},
                      PathCase{"", "News", "News-STAMP.ts.mpg"}));

// The same name rule seen through F7, so a shell that built its path without RecordingPath's
// replacements would fail here.
TEST_F(Recording, AChannelNameCannotSteerTheFileOutOfTheFolder) {
    auto channels = MakeChannels(1);
    channels[0].name = "../up";
    ShellHarness h(channels, {"All"}, RecordingSettings("/rec", "ANY"));
    h.Key(VK_F7);
    ASSERT_FALSE(recorders.Log().calls.empty());
    EXPECT_EQ(recorders.Log().calls[0],
              std::string("SetOutputFile /rec/_._up-") + kStamp + ".ts.mpg");
    EXPECT_EQ(h.Display().recordingText, "../up") << "the name on screen is the channel's own";
}

TEST_F(Recording, LongPathsAreHandedOnWhole) {
    // The path comes to 531 characters: 306 for the folder, 200 for the name, and 25 for the dash,
    // stamp and extension. A fixed buffer of a few hundred bytes on the way to the recorder would
    // cut it short.
    const std::string folder = "/rec/" + std::string(300, 'f') + "/";
    auto channels = MakeChannels(1);
    channels[0].name = std::string(200, 'n');
    ShellHarness h(channels, {"All"}, RecordingSettings(folder, "ANY"));
    h.Key(VK_F7);
    ASSERT_FALSE(recorders.Log().calls.empty());
    const std::string expected =
        "SetOutputFile " + folder + channels[0].name + "-" + kStamp + ".ts.mpg";
    EXPECT_EQ(recorders.Log().calls[0], expected);
    EXPECT_GT(expected.size(), 500u);
}

TEST(RecordingTimeStamp, UsesLocalTime) {
    ShellHarness h(MakeChannels(1));  // sets TZ=UTC
    EXPECT_EQ(RecordingTimeStamp(kStart), kStamp);
    // One second short of a full day later, which also carries the date over the end of January.
    EXPECT_EQ(RecordingTimeStamp(kStart + 86399), "2011_02_01_202959");
}

}  // namespace
}  // namespace velvica::player::testing
