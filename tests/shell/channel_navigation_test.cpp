// Channel navigation through the window procedure: the member lists of named groups, the ten
// list lines while the highlight moves, group changes, deferred tuning and what tuning resets.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/shell_test_support.h"

namespace velvica::player::testing {
namespace {

// 35 channels: "Kids" has 3 members, "News" 7 and "Sport" the other 25.
std::vector<std::string> GroupsOf35() {
    // Every channel starts in "Sport" and the two loops move 3 and 7 of them away, leaving 25. The
    // indices count from 0 and do not overlap, so neither loop takes a channel from the other.
    std::vector<std::string> groupOf(35, "Sport");
    for (const int i : {0, 12, 24}) {
        groupOf[static_cast<std::size_t>(i)] = "Kids";
    }
    for (const int i : {1, 6, 11, 16, 21, 26, 31}) {
        groupOf[static_cast<std::size_t>(i)] = "News";
    }
    return groupOf;
}

// The order matters: the scrolling test uses its number of Right presses as an index here, with
// "All" as the starting group.
const std::vector<std::string> kGroups = {"All", "Kids", "News", "Sport"};

// The channel names of a group's members, in list order.
std::vector<std::string> MemberNames(const std::string& group) {
    std::vector<std::string> names;
    const std::vector<std::string> groupOf = GroupsOf35();
    for (std::size_t i = 0; i < groupOf.size(); ++i) {
        if (groupOf[i] == group) {
            // Names count from 1 and indices from 0, so the "Kids" indices 0, 12 and 24 become
            // Channel 1, 13 and 25.
            names.push_back("Channel " + std::to_string(i + 1));
        }
    }
    return names;
}

struct ScrollCase {
    int rightPresses;  // 1 = Kids, 2 = News, 3 = Sport
    int downPresses;   // moves of the highlight in the visible list
    int firstMember;   // the member on line 0 (negative: leading empty lines)
    int highlight;
};

class ListScrolling : public ::testing::TestWithParam<ScrollCase> {};

// Works out the expected text of all ten lines from firstMember alone, so a case checks the whole
// visible list and not just the highlighted line.
TEST_P(ListScrolling, LinesAndHighlightFollowTheMember) {
    const ScrollCase& c = GetParam();
    ShellHarness h(MakeChannels(35, GroupsOf35()), kGroups);
    h.ShowTelevision(false);
    for (int i = 0; i < c.rightPresses; ++i) {
        h.Key(VK_RIGHT);
    }
    for (int i = 0; i < c.downPresses; ++i) {
        h.Key(VK_DOWN);
    }

    const std::string group = kGroups[static_cast<std::size_t>(c.rightPresses)];
    const std::vector<std::string> members = MemberNames(group);
    const DisplayState d = h.Display();
    EXPECT_EQ(d.listTitle, group);
    EXPECT_EQ(d.listHighlight, c.highlight);
    const std::vector<std::string> lines = h.ListNames();
    for (int line = 0; line < 10; ++line) {
        const int member = c.firstMember + line;
        const bool shown = member >= 0 && member < static_cast<int>(members.size());
        EXPECT_EQ(lines[static_cast<std::size_t>(line)],
                  shown ? members[static_cast<std::size_t>(member)] : "")
            << "line " << line;
    }
    EXPECT_TRUE(h.playback.opened.empty()) << "moving the highlight never tunes";
    EXPECT_EQ(h.window.Period(kTimerChannelList), 10000u);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, ListScrolling,
    ::testing::Values(
        // 3 members: all from the top, the highlight wraps after the last.
        ScrollCase{1, 0, 0, 0}, ScrollCase{1, 2, 0, 2}, ScrollCase{1, 3, 0, 0},
        // 7 members: the first five keep the list still; over the last five the first lines
        // are empty, so that the members are drawn from the top with the member's own line lit.
        ScrollCase{2, 3, 0, 3}, ScrollCase{2, 4, 0, 4}, ScrollCase{2, 5, -3, 5},
        ScrollCase{2, 6, -3, 6},
        // 25 members: lines 0 to 4, then line 5 while the list scrolls, then down to line 9
        // over members 20 to 24 with members 15 to 24 shown; then back to the top.
        ScrollCase{3, 4, 0, 4}, ScrollCase{3, 5, 0, 5}, ScrollCase{3, 6, 1, 5},
        ScrollCase{3, 19, 14, 5}, ScrollCase{3, 20, 15, 5}, ScrollCase{3, 22, 15, 7},
        ScrollCase{3, 24, 15, 9}, ScrollCase{3, 25, 0, 0}));

// With the list hidden, Down steps back through the group and Up steps forward, the reverse of how
// Down moves the highlight in the visible list.
TEST(ChannelNavigation, ChannelDownFromTheFirstMemberHighlightsTheLast) {
    ShellHarness h(MakeChannels(35, GroupsOf35()), kGroups);
    h.ShowTelevision(false);
    h.Key(VK_RIGHT);  // Kids, and the list shows
    // Hidden again so that the arrow keys change the channel instead of moving the highlight.
    h.state.SetChannelListVisible(false);

    h.Key(VK_DOWN);
    // Position 2 is the last of the three members and stands for channel index 24, hence the name
    // Channel 25.
    EXPECT_EQ(h.state.navigation.currentPosition, 2u);
    EXPECT_EQ(h.Display().nameText, "Channel 25");
    h.Key(VK_UP);
    EXPECT_EQ(h.state.navigation.currentPosition, 0u);
    EXPECT_EQ(h.Display().nameText, "Channel 1");
}

TEST(ChannelNavigation, GroupsWrapBothWays) {
    ShellHarness h(MakeChannels(35, GroupsOf35()), kGroups);
    h.ShowTelevision(true);
    // Moves the highlight off the first member before the group changes.
    h.Key(VK_DOWN);
    h.Key(VK_LEFT);  // from "All" back to the last group
    EXPECT_EQ(h.Display().listTitle, "Sport");
    EXPECT_EQ(h.state.navigation.groupMembers.size(), 25u);
    EXPECT_EQ(h.state.navigation.groupMembers[3].position, 3);
    // The "Sport" indices begin 2, 3, 4, 5, as 0 and 1 belong to other groups. So position 3
    // within the group is channel 5 of the full list.
    EXPECT_EQ(h.state.navigation.groupMembers[3].channel, 5);

    // Without this move the check for position 0 below would hold even if changing the group did
    // not reset it.
    h.Key(VK_DOWN);
    h.Key(VK_RIGHT);  // from the last group to "All", first member highlighted
    EXPECT_EQ(h.Display().listTitle, "All");
    EXPECT_EQ(h.state.navigation.currentPosition, 0u);
    EXPECT_EQ(h.Display().listHighlight, 0);
    EXPECT_EQ(h.state.navigation.groupMembers.size(), 35u);
}

// Each press updates the number and name at once, while tuning waits for kTimerTune. Starting from
// index 0, five presses lead to index 5, which is shown as number 6.
TEST(ChannelNavigation, FivePressesTuneOnceTheFifthChannel) {
    ShellHarness h(MakeChannels(10));
    h.ShowTelevision(false);
    for (int press = 1; press <= 5; ++press) {
        h.Key(VK_UP);
        const DisplayState d = h.Display();
        EXPECT_EQ(d.numberText, std::to_string(press + 1)) << "press " << press;
        EXPECT_EQ(d.nameText, "Channel " + std::to_string(press + 1));
        EXPECT_TRUE(d.infoVisible);
        EXPECT_EQ(h.window.Period(kTimerTune), 300u);
    }
    EXPECT_TRUE(h.playback.opened.empty());

    // The timer is fired by hand, so the test need not wait. One firing opens just the last
    // channel selected, and the timer must then be stopped.
    h.Fire(kTimerTune);
    EXPECT_EQ(h.playback.opened, (std::vector<OpenedChannel>{{"239.0.0.6", 5000}}));
    EXPECT_FALSE(h.window.Running(kTimerTune));
    EXPECT_EQ(h.state.navigation.currentChannel, 5u);
}

// Each tune leaves kTimerReleaseMemory running, and only its firing releases memory. Three tunes
// in a row must therefore end in a single release.
TEST(ChannelNavigation, FreedMemoryIsHandedBackOnceAfterARunOfTunes) {
    ShellHarness h(MakeChannels(10));
    h.ShowTelevision(false);
    EXPECT_FALSE(h.window.Running(kTimerReleaseMemory));
    for (int zap = 0; zap < 3; ++zap) {
        h.Key(VK_UP);
        h.Fire(kTimerTune);
        EXPECT_EQ(h.window.Period(kTimerReleaseMemory), 5000u) << "zap " << zap;
    }
    EXPECT_EQ(h.playback.opened.size(), 3u);
    EXPECT_EQ(h.playback.memoryReleases, 0) << "nothing while the channels change";

    h.Fire(kTimerReleaseMemory);
    EXPECT_EQ(h.playback.memoryReleases, 1);
    EXPECT_FALSE(h.window.Running(kTimerReleaseMemory));
}

TEST(ChannelNavigation, TuningResetsZoomAndTextsButKeepsTheAspect) {
    ShellHarness h(MakeChannels(3));
    // Changes the aspect and the zoom first, so that the checks below can tell a reset value from
    // a kept one.
    h.Keys({VK_A, 'X', 'X'});
    h.state.SetStreamTexts({"MPEG2", "2Ch "});
    h.ShowTelevision(true);
    h.Key(VK_DOWN);
    // Return in the visible list tunes directly: the channel is expected to be open without
    // kTimerTune being fired.
    h.Key(VK_RETURN);

    const DisplayState d = h.Display();
    EXPECT_FLOAT_EQ(d.zoom, 1.0f);
    EXPECT_EQ(d.zoomText, "Zoom  1");
    EXPECT_EQ(d.aspectMode, kAspect4x3);
    EXPECT_EQ(d.numberText, "2");
    EXPECT_EQ(d.nameText, "Channel 2");
    for (const std::string& text : d.streamTexts) {
        EXPECT_EQ(text, "");
    }
    EXPECT_EQ(h.window.Period(kTimerInfo), 6000u);
    EXPECT_EQ(h.playback.opened, (std::vector<OpenedChannel>{{"239.0.0.2", 5000}}));
}

struct PortCase {
    const char* text;
    std::uint16_t port;
};

class PortConversion : public ::testing::TestWithParam<PortCase> {};

// Calls Tune directly, so no key or timer is involved and only the conversion of the port text
// matters.
TEST_P(PortConversion, TunesTheDecimalValueKeptIn16Bits) {
    auto channels = MakeChannels(1);
    channels[0].port = GetParam().text;
    ShellHarness h(channels);
    h.shell->Navigation().Tune(0);
    // Stops the test on failure, because the next line reads element 0.
    ASSERT_EQ(h.playback.opened.size(), 1u);
    EXPECT_EQ(h.playback.opened[0].port, GetParam().port);
}

// Leading blanks are skipped and reading ends at the first character that is no digit, so " 42x"
// gives 42 and text without digits gives 0. 70000 does not fit in 16 bits and becomes 70000 -
// 65536 = 4464.
INSTANTIATE_TEST_SUITE_P(Ports, PortConversion,
                         ::testing::Values(PortCase{"1234", 1234}, PortCase{" 42x", 42},
                                           PortCase{"abc", 0}, PortCase{"", 0},
                                           PortCase{"70000", 4464}));

// The stored current channel must be 0 as well, not the index that was asked for.
TEST(ChannelNavigation, AnIndexPastTheEndTunesChannelZero) {
    ShellHarness h(MakeChannels(2));
    h.shell->Navigation().Tune(7);
    EXPECT_EQ(h.playback.opened, (std::vector<OpenedChannel>{{"239.0.0.1", 5000}}));
    EXPECT_EQ(h.state.navigation.currentChannel, 0u);
}

// Sends the keys with the list hidden and again with it shown, as they take different paths. The
// tune timer is fired although it is not running, to reach its handler with no channels.
TEST(ChannelNavigation, AnEmptyChannelListDoesNothing) {
    ShellHarness h({});
    h.ShowTelevision(false);
    h.Keys({VK_UP, VK_DOWN});
    h.state.SetChannelListVisible(true);
    h.Keys({VK_UP, VK_DOWN, VK_RIGHT, VK_RETURN});
    h.Fire(kTimerTune);
    h.shell->Navigation().Tune(0);
    EXPECT_TRUE(h.playback.opened.empty());
    EXPECT_FALSE(h.window.Running(kTimerTune));
    EXPECT_EQ(h.Display().numberText, "");
}

TEST(ChannelNavigation, TuningGoesAheadWhenTheSwitchMutexIsHeldElsewhere) {
    ShellHarness h(MakeChannels(2));
    // Held on a second thread because a Windows mutex lets its owning thread in again, so holding
    // it on the test's thread would not stand in the way of Tune.
    std::thread holder([&] {
        h.playback.switchMutex.Wait(INFINITE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        h.playback.switchMutex.Release();
    });
    // Gives the holder time to take the mutex before Tune starts; 100 ms lies well within the 1500
    // ms it is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    h.shell->Navigation().Tune(1);
    EXPECT_EQ(h.playback.opened.size(), 1u);
    // The holder uses h by reference, so it has to finish before h is destroyed.
    holder.join();
}

}  // namespace
}  // namespace velvica::player::testing
