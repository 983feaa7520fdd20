// The key table through the window procedure: the menu, pages, aspect, zoom, volume, the
// subtitle cycle of key S and the subtitle placement keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shell/shell_test_support.h"

namespace velvica::player::testing {
namespace {

// These are key codes distinct from VK_ADD and VK_SUBTRACT; the volume cases use them to show that
// only the keypad pair changes the volume.
constexpr std::uint32_t kMainKeyboardPlus = 187;
constexpr std::uint32_t kMainKeyboardMinus = 189;

TEST(KeyTable, MenuSelectionStaysWithinItsTwoEntries) {
    ShellHarness h(MakeChannels(2));
    const struct {
        std::uint32_t key;
        // The repeated keys test both ends: the second VK_DOWN stays at 1 and the last VK_UP stays
        // at 0, so the selection stops instead of wrapping.
        std::int32_t item;
    } steps[] = {{VK_UP, 0}, {VK_DOWN, 1}, {VK_DOWN, 1}, {VK_UP, 0}, {VK_UP, 0}};
    for (const auto& step : steps) {
        h.Key(step.key);
        EXPECT_EQ(h.state.GetMenuItem(), step.item);
    }
    EXPECT_TRUE(h.playback.opened.empty());
}

struct EnterCase {
    bool graphRunning;
    std::size_t openedChannels;
};

class EnterOnTv : public ::testing::TestWithParam<EnterCase> {};

// With a graph already running, Enter only brings back the television page; opening a channel
// again would interrupt what is playing. Without one, exactly one channel is opened.
TEST_P(EnterOnTv, ShowsTelevisionAndTunesUnlessTheGraphRuns) {
    ShellHarness h(MakeChannels(2));
    h.playback.running = GetParam().graphRunning;
    h.Key(VK_RETURN);
    EXPECT_EQ(h.state.GetScreen(), kScreenTelevision);
    EXPECT_TRUE(h.state.IsInfoVisible());
    EXPECT_EQ(h.playback.opened.size(), GetParam().openedChannels);
}

INSTANTIATE_TEST_SUITE_P(Graph, EnterOnTv,
                         ::testing::Values(EnterCase{true, 0}, EnterCase{false, 1}));

// One Enter records two quit codes but only one shutdown. Closing the window through WM_DESTROY,
// by contrast, posts a single code.
TEST(KeyTable, EnterOnExitShutsDownAndPostsQuitTwice) {
    ShellHarness h(MakeChannels(2));
    h.Key(VK_DOWN);
    EXPECT_EQ(h.Send(WM_KEYDOWN, VK_RETURN), 0);
    EXPECT_EQ(h.window.quitCodes, (std::vector<int>{18, 18}));
    EXPECT_TRUE(h.shell->ExitRequested());
    EXPECT_EQ(h.playback.shutdowns, 1);
    EXPECT_TRUE(h.playback.opened.empty());
}

TEST(KeyTable, EnterInTheTelevisionPageTunesOnlyFromAVisibleList) {
    ShellHarness h(MakeChannels(3));
    h.ShowTelevision(false);
    h.Key(VK_RETURN);
    EXPECT_TRUE(h.playback.opened.empty());
    h.state.SetChannelListVisible(true);
    h.Key(VK_DOWN);
    h.Key(VK_RETURN);
    EXPECT_EQ(h.playback.opened, (std::vector<OpenedChannel>{{"239.0.0.2", 5000}}));
}

TEST(KeyTable, PagesChangeWithF1EscAndV) {
    ShellHarness h(MakeChannels(1));
    // The harness starts in the menu. F1 opens the help page from the menu and from television
    // alike, but a second F1 leads to the menu in both cases, not back to the page it was opened
    // from.
    const struct {
        std::uint32_t key;
        std::int32_t screen;
    } steps[] = {{VK_F1, kScreenHelp},    {VK_F1, kScreenMenu}, {'V', kScreenTelevision},
                 {VK_F1, kScreenHelp},    {VK_F1, kScreenMenu}, {'V', kScreenTelevision},
                 {VK_ESCAPE, kScreenMenu}};
    // Set once before the steps, so the check after the loop speaks for the whole sequence and not
    // for one particular key.
    h.state.SetPresenterActive(true);
    for (const auto& step : steps) {
        h.Key(step.key);
        EXPECT_EQ(h.state.GetScreen(), step.screen) << "key " << step.key;
    }
    EXPECT_FALSE(h.Display().presenterActive);
    EXPECT_TRUE(h.playback.opened.empty()) << "V shows television without tuning";
}

TEST(KeyTable, AspectCyclesThroughFourChoices) {
    ShellHarness h(MakeChannels(1));
    const struct {
        std::uint16_t mode;
        float width;
        float height;
        // False only for the original aspect, whose width and height are then both 1. The fifth
        // step repeats the first to prove that the cycle wraps.
        bool forced;
    } cycle[] = {{kAspect4x3, 4, 3, true},
                 {kAspect14x9, 14, 9, true},
                 {kAspect16x9, 16, 9, true},
                 {kAspectOriginal, 1, 1, false},
                 {kAspect4x3, 4, 3, true}};
    for (const auto& step : cycle) {
        h.Key(VK_A);
        const DisplayState d = h.Display();
        EXPECT_EQ(d.aspectMode, step.mode);
        EXPECT_FLOAT_EQ(d.aspectWidth, step.width);
        EXPECT_FLOAT_EQ(d.aspectHeight, step.height);
        EXPECT_EQ(d.aspectForced, step.forced);
        EXPECT_TRUE(d.aspectLabelVisible);
        EXPECT_EQ(h.window.Period(kTimerLabels), 2500u);
    }
}

TEST(KeyTable, ZoomInReachesTwoThenWrapsAndZoomOutStopsAtOne) {
    ShellHarness h(MakeChannels(1));
    // Zoom is already at its lower limit here, so the key changes no value but still rewrites the
    // label from its initial text to "Zoom 1".
    h.Key('Y');
    EXPECT_FLOAT_EQ(h.Display().zoom, 1.0f);
    EXPECT_EQ(h.Display().zoomText, "Zoom 1");

    std::vector<std::string> labels;
    // Each press adds 0.05, so press n shows 1 + 0.05n. Index 9 is the tenth press, 1.5; index 19
    // is the twentieth, 2; the twenty-first goes past the limit and returns to 1.
    for (int press = 0; press < 21; ++press) {
        h.Key('X');
        labels.push_back(h.Display().zoomText);
        EXPECT_TRUE(h.Display().zoomLabelVisible);
    }
    EXPECT_EQ(labels[0], "Zoom 1.05");
    EXPECT_EQ(labels[9], "Zoom 1.5");
    EXPECT_EQ(labels[19], "Zoom 2");
    EXPECT_EQ(labels[20], "Zoom 1");
    EXPECT_FLOAT_EQ(h.Display().zoom, 1.0f);

    // From 1 the steps are 1.05, 1.1 and back to 1.05, which shows that zooming out undoes one
    // step and does not reset.
    h.Keys({'X', 'X', 'Y'});
    EXPECT_EQ(h.Display().zoomText, "Zoom 1.05");
}

// Both labels share one timer, so a single firing must hide the two together. Unlike the
// information, volume and list timers, this one is not stopped by its handler.
TEST(KeyTable, LabelsHideWhenTimerOneFiresAndTheTimerKeepsRunning) {
    ShellHarness h(MakeChannels(1));
    h.Keys({VK_A, 'X'});
    h.Fire(kTimerLabels);
    EXPECT_FALSE(h.Display().aspectLabelVisible);
    EXPECT_FALSE(h.Display().zoomLabelVisible);
    EXPECT_TRUE(h.window.Running(kTimerLabels));
}

struct VolumeCase {
    int start;
    std::uint32_t key;
    int volume;
    // Whether the key reaches playback; it also decides if the volume bar and its timer are
    // expected.
    bool graphTold;
};

class VolumeSteps : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(VolumeSteps, KeypadPlusAndMinusStepByFiveWithinRange) {
    const VolumeCase& c = GetParam();
    ShellHarness h(MakeChannels(1));
    // Start-up has already sent one volume to playback, which would otherwise be counted as the
    // effect of the key.
    h.playback.volumes.clear();
    h.state.volume = c.start;
    h.Key(c.key);
    EXPECT_EQ(h.state.volume, c.volume);
    if (c.graphTold) {
        EXPECT_EQ(h.playback.volumes, (std::vector<int>{c.volume}));
        EXPECT_EQ(h.Display().volumeShown, c.volume);
        EXPECT_TRUE(h.Display().volumeVisible);
        EXPECT_EQ(h.window.Period(kTimerVolume), 5500u);
        h.Fire(kTimerVolume);
        EXPECT_FALSE(h.Display().volumeVisible);
        EXPECT_FALSE(h.window.Running(kTimerVolume));
    } else {
        EXPECT_TRUE(h.playback.volumes.empty());
        EXPECT_FALSE(h.Display().volumeVisible);
    }
}

// 98 + 5 is cut to 100 and 3 - 5 to 0. At 100 the value cannot change, yet playback is told again
// and the bar is shown, so the second row is true as well.
INSTANTIATE_TEST_SUITE_P(Keys, VolumeSteps,
                         ::testing::Values(VolumeCase{98, VK_ADD, 100, true},
                                           VolumeCase{100, VK_ADD, 100, true},
                                           VolumeCase{50, VK_SUBTRACT, 45, true},
                                           VolumeCase{3, VK_SUBTRACT, 0, true},
                                           VolumeCase{50, kMainKeyboardPlus, 50, false},
                                           VolumeCase{50, kMainKeyboardMinus, 50, false}));

// A channel with three subtitle streams, the second with the language code "eng".
std::vector<config::ChannelRecord> SubtitledChannel() {
    // Only the first channel gets streams. Its first stream has no language code, which is why the
    // label for that stream is a bare "DVB " without a code. Index -1 stands for no selected
    // stream.
    auto channels = MakeChannels(2);
    config::StreamInfoBlock& info = channels[0].streamInfo;
    info.subtitleCount = 3;
    info.subtitlePids[0] = 101;
    info.subtitlePids[1] = 102;
    info.subtitlePids[2] = 103;
    info.subtitleLanguages[1] = {'e', 'n', 'g', '\0'};
    info.subtitleLanguages[2] = {'f', 'r', 'a', '\0'};
    info.subtitleAspects[0] = 1.0f;
    info.subtitleAspects[1] = 1.5f;
    info.subtitleAspects[2] = 2.0f;
    info.subtitleIndex = -1;
    return channels;
}

TEST(KeyTable, KeySCyclesTheSubtitleStreamsThenNone) {
    ShellHarness h(SubtitledChannel());
    // Fills the leading slots so the loop can see that key S leaves them alone.
    h.state.SetStreamTexts({"MPEG2", "2Ch "});
    const struct {
        std::int16_t index;
        std::uint16_t pid;
        // The slot names count from one, the array from zero: slot11 is streamTexts[10] and slot12
        // is streamTexts[11].
        const char* slot11;
        const char* slot12;
    } cycle[] = {{0, 101, "DVB ", " 1/3"},
                 {1, 102, "DVB eng ", " 2/3"},
                 {2, 103, "DVB fra ", " 3/3"},
                 {-1, 0, "DVB ", " 0/3"},
                 {0, 101, "DVB ", " 1/3"}};
    // The steps depend on each other, as each press goes on from the index left by the previous
    // one: -1, 0, 1, 2, -1, 0. The index is read from the channel record, so the choice is kept
    // with the channel.
    for (const auto& step : cycle) {
        h.Key('S');
        EXPECT_EQ(h.playback.channels[0].streamInfo.subtitleIndex, step.index);
        EXPECT_EQ(h.playback.subtitlePids.back(), step.pid);
        const DisplayState d = h.Display();
        EXPECT_EQ(d.streamTexts[10], step.slot11);
        EXPECT_EQ(d.streamTexts[11], step.slot12);
        EXPECT_EQ(d.streamTexts[0], "MPEG2") << "the other slots keep their texts";
        EXPECT_TRUE(d.infoVisible);
        EXPECT_EQ(h.window.Period(kTimerInfo), 2000u);
    }
    // Five presses give four aspects: the step to no subtitles sends pid 0 but no aspect, so 1.0
    // directly follows 2.0.
    EXPECT_EQ(h.playback.subtitleAspects, (std::vector<float>{1.0f, 1.5f, 2.0f, 1.0f}));
}

// With no streams to cycle, nothing may be sent to playback and the subtitle slot stays empty, but
// the information bar still appears and its timer still hides it.
TEST(KeyTable, KeySWithoutSubtitleStreamsOnlyShowsTheInformationBar) {
    ShellHarness h(MakeChannels(1));
    h.Key('S');
    EXPECT_TRUE(h.playback.subtitlePids.empty());
    EXPECT_TRUE(h.Display().infoVisible);
    EXPECT_EQ(h.Display().streamTexts[10], "");
    h.Fire(kTimerInfo);
    EXPECT_FALSE(h.Display().infoVisible);
    EXPECT_FALSE(h.window.Running(kTimerInfo));
}

// customMixer picks the receiver of the Page and Insert/Delete keys: true changes the offsets and
// scale in the display state, false forwards a direction to playback. A row therefore expects a
// change on one side and the initial values or an empty list on the other.
struct PlacementCase {
    std::uint32_t key;
    bool customMixer;
    float subtitleOffset;
    float subtitleScale;
    float pictureOffset;
    std::vector<bool> moves;    // MoveSubtitles(up)
    std::vector<bool> resizes;  // ResizeSubtitles(smaller)
};

class PlacementKeys : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementKeys, MoveTheOwnOverlayOrTheRenderersStream) {
    const PlacementCase& c = GetParam();
    config::PlayerSettings settings;
    settings.dvbcustommixer = c.customMixer;
    ShellHarness h(MakeChannels(1), {"All"}, settings);
    h.Key(c.key);
    const DisplayState d = h.Display();
    EXPECT_FLOAT_EQ(d.subtitleOffset, c.subtitleOffset);
    EXPECT_FLOAT_EQ(d.subtitleScale, c.subtitleScale);
    EXPECT_FLOAT_EQ(d.pictureOffset, c.pictureOffset);
    EXPECT_EQ(h.playback.subtitleMoves, c.moves);
    EXPECT_EQ(h.playback.subtitleResizes, c.resizes);
}

// The offset starts at 0 and moves by 0.01, the scale starts at 1 and moves by 0.02. The picture
// offset starts at 1 and moves by 4, giving 5 for VK_END and -3 for VK_HOME; these two rows differ
// in customMixer because the picture is moved in either mode.
INSTANTIATE_TEST_SUITE_P(
    Keys, PlacementKeys,
    ::testing::Values(PlacementCase{VK_PRIOR, true, -0.01f, 1.0f, 1.0f, {}, {}},
                      PlacementCase{VK_NEXT, true, 0.01f, 1.0f, 1.0f, {}, {}},
                      PlacementCase{VK_INSERT, true, 0.0f, 1.02f, 1.0f, {}, {}},
                      PlacementCase{VK_DELETE, true, 0.0f, 0.98f, 1.0f, {}, {}},
                      PlacementCase{VK_PRIOR, false, 0.0f, 1.0f, 1.0f, {true}, {}},
                      PlacementCase{VK_NEXT, false, 0.0f, 1.0f, 1.0f, {false}, {}},
                      PlacementCase{VK_INSERT, false, 0.0f, 1.0f, 1.0f, {}, {false}},
                      PlacementCase{VK_DELETE, false, 0.0f, 1.0f, 1.0f, {}, {true}},
                      PlacementCase{VK_END, true, 0.0f, 1.0f, 5.0f, {}, {}},
                      PlacementCase{VK_HOME, false, 0.0f, 1.0f, -3.0f, {}, {}}));

TEST(KeyTable, OverlayTogglesAndPause) {
    ShellHarness h(MakeChannels(1));
    h.Key('O');
    EXPECT_TRUE(h.state.IsInfoVisible());
    h.Key('O');
    EXPECT_FALSE(h.state.IsInfoVisible());

    h.Key('G');
    EXPECT_TRUE(h.state.IsChannelListVisible());
    // The list gets ten seconds, longer than the other overlays, and a second G hides it without
    // waiting for the timer.
    EXPECT_EQ(h.window.Period(kTimerChannelList), 10000u);
    h.Key('G');
    EXPECT_FALSE(h.state.IsChannelListVisible());

    h.Key(VK_SPACE);
    EXPECT_EQ(h.playback.pauseToggles, 1);
}

// Three groups exist, so any group step would change the title to "News" or "Films"; "All" proves
// that the key only revealed the list.
TEST(KeyTable, LeftInTheMenuShowsTheListWithoutChangingTheGroup) {
    ShellHarness h(MakeChannels(2, {"News", "Films"}), {"All", "News", "Films"});
    h.Key(VK_LEFT);
    EXPECT_TRUE(h.state.IsChannelListVisible());
    EXPECT_EQ(h.Display().listTitle, "All");
}

TEST(KeyTable, EveryKeyIsAnsweredWithZero) {
    ShellHarness h(MakeChannels(1));
    for (const std::uint32_t key : {std::uint32_t{'T'}, std::uint32_t{'Q'}, std::uint32_t{0xFF}}) {
        // Starts false so that true can only come from the call. Even keys without an action must
        // be reported as handled, with result 0, and so do not go on to default processing.
        bool handled = false;
        EXPECT_EQ(h.Send(WM_KEYDOWN, key, 0, &handled), 0);
        EXPECT_TRUE(handled);
    }
}

}  // namespace
}  // namespace velvica::player::testing
