// The shell around the tables: start-up, the full-screen switch, shutdown, suspend and resume,
// the other window messages, and the timers that hide overlays and tick the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/shell/shell_test_support.h"

namespace velvica::player::testing {
namespace {

TEST(PlayerShell, StartPreparesDisplayClockListAndVolume) {
    ShellHarness h(MakeChannels(12));
    // The size is that of the fake window, 724 by 600. The last field is false for the first start
    // and true when the display is set up again after a resume.
    EXPECT_EQ(h.display.inits, (std::vector<DisplayInit>{{724, 600, false}}));
    EXPECT_EQ(h.window.Period(kTimerClock), 1000u);
    EXPECT_EQ(h.playback.volumes, (std::vector<int>{95}));
    EXPECT_EQ(h.state.shell.clientWidth, 724);
    EXPECT_EQ(h.state.shell.clientHeight, 600);
    EXPECT_EQ(h.state.navigation.groupMembers.size(), 12u);
    EXPECT_EQ(h.Display().listTitle, "All");
    // Twelve channels are more than the ten list rows, so index 9 is the last row filled. The row
    // numbers end in a newline, the names returned here do not.
    EXPECT_EQ(h.ListNames()[9], "Channel 10");
    EXPECT_EQ(h.Display().listRowNumbers[0], "1\n");
    EXPECT_EQ(h.state.GetScreen(), kScreenMenu);
    EXPECT_TRUE(h.playback.opened.empty()) << "nothing is tuned at start";
    EXPECT_FALSE(h.state.shell.fullScreen);
}

TEST(PlayerShell, ViewTwoStartsInFullScreenAndLeavesToTheFirstRectangle) {
    config::PlayerSettings settings;
    settings.view = 2;
    ShellHarness h(MakeChannels(1), {"All"}, settings);
    EXPECT_TRUE(h.state.shell.fullScreen);
    EXPECT_EQ(h.window.fullScreenCalls, (std::vector<bool>{true}));
    EXPECT_EQ(h.window.keepAwake, true);
    // The rectangle has to be saved before the switch to full screen, since it is the only place
    // the window can return to; 824 - 100 and 650 - 50 give the 724 by 600 client size.
    EXPECT_EQ(h.state.shell.savedWindowRect, (Rect{100, 50, 824, 650}));

    h.Key('F');
    EXPECT_FALSE(h.state.shell.fullScreen);
    EXPECT_EQ(h.window.restoredRect, (Rect{100, 50, 824, 650}));
    EXPECT_EQ(h.window.keepAwake, false);
}

TEST(PlayerShell, TheCursorIsHiddenExactlyInFullScreen) {
    ShellHarness h(MakeChannels(1));
    // Several rounds catch a switch that makes an extra cursor call or misses one, which a single
    // round could hide.
    for (int round = 0; round < 3; ++round) {
        h.Key('F');
        EXPECT_FALSE(h.state.shell.cursorShown);
        h.Key('F');
        EXPECT_TRUE(h.state.shell.cursorShown);
    }
    EXPECT_EQ(h.window.cursorCalls, (std::vector<bool>{false, true, false, true, false, true}));
}

TEST(PlayerShell, ClosingTheWindowStopsEverythingAndTheRecording) {
    // Declared before the harness so that it is registered before any recorder is created and, as
    // locals are destroyed in reverse order, outlives the shell that uses it.
    FakeRecorderRegistration recorders;
    config::PlayerSettings settings;
    settings.recfolder = "/rec/";
    ShellHarness h(MakeChannels(2), {"All"}, settings);
    // F7 and F8 get a recording going and A starts the label timer, so the shutdown has real work
    // to undo. The assertion stops the test if no recording is running, as the checks below would
    // then prove nothing.
    h.Keys({VK_F7, VK_F8, VK_A});
    ASSERT_TRUE(h.window.Running(kTimerStopCheck));

    EXPECT_EQ(h.Send(WM_DESTROY), 0);
    EXPECT_TRUE(h.window.timers.empty());
    // Every id from 1 to 12 has to be killed, including timers that were not running, so the
    // shutdown needs no knowledge of which are active.
    for (std::uint32_t id = 1; id <= 12; ++id) {
        EXPECT_NE(std::find(h.window.killed.begin(), h.window.killed.end(), id),
                  h.window.killed.end())
            << "timer " << id;
    }
    EXPECT_FALSE(h.shell->IdleRendering());
    EXPECT_TRUE(h.shell->ExitRequested());
    EXPECT_EQ(h.playback.shutdowns, 1);
    EXPECT_EQ(h.display.releases, 1);
    // "Stop" must come before the final "Released": a recorder let go first could no longer be
    // told to stop.
    EXPECT_EQ(recorders.Log().calls[3], "Stop");
    EXPECT_EQ(recorders.Log().calls.back(), "Released");
    h.state.WithControl([](ControlState& c) {
        EXPECT_FALSE(c.recording);
        EXPECT_FALSE(c.recorder);
    });
    EXPECT_EQ(h.window.quitCodes, (std::vector<int>{18}));
}

TEST(PlayerShell, SuspendTearsDownAndResumeShowsTheMenu) {
    FakeRecorderRegistration recorders;
    config::PlayerSettings settings;
    settings.recfolder = "/rec/";
    ShellHarness h(MakeChannels(2), {"All"}, settings);
    // Changes the size from the initial 724 by 600, so the resume below can prove that it uses the
    // latest client size and not the one from start-up.
    h.Send(WM_SIZE, 0, MakeLParam(1280, 720));
    EXPECT_EQ(h.display.layouts.back(), (std::pair<std::int32_t, std::int32_t>{1280, 720}));
    h.ShowTelevision(false);
    // VK_UP on the television page leaves a deferred tuning pending, whose timer must not survive
    // the suspend.
    h.Keys({VK_F7, VK_F8, VK_UP});

    EXPECT_EQ(h.Send(WM_POWERBROADCAST, PBT_APMSUSPEND), kPowerBroadcastHandled);
    EXPECT_EQ(h.playback.shutdowns, 1);
    EXPECT_TRUE(h.window.timers.empty()) << "the deferred tuning is lost too";
    EXPECT_FALSE(h.shell->IdleRendering());
    // This is the difference from closing the window: playback, display, timers and recorder are
    // torn down in the same way, but the player is not leaving and posts no quit code.
    EXPECT_FALSE(h.shell->ExitRequested());
    EXPECT_EQ(h.display.releases, 1);
    EXPECT_EQ(recorders.Log().calls.back(), "Released");
    EXPECT_FALSE(h.Display().recordingTextVisible);
    h.state.WithControl([](ControlState& c) {
        EXPECT_FALSE(c.recording);
        EXPECT_EQ(c.recordStop, 0);
    });

    EXPECT_EQ(h.Send(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC), kPowerBroadcastHandled);
    EXPECT_EQ(h.display.inits.back(), (DisplayInit{1280, 720, true}));
    EXPECT_TRUE(h.shell->IdleRendering());
    EXPECT_EQ(h.window.Period(kTimerClock), 1000u);
    // Television was showing before the suspend, so the menu here is a deliberate reset; no
    // channel is opened until the user picks one.
    EXPECT_EQ(h.state.GetScreen(), kScreenMenu);
    EXPECT_TRUE(h.playback.opened.empty());
    EXPECT_TRUE(h.window.quitCodes.empty());
}

// One display set-up in total means that the event neither tore anything down nor ran the resume
// path a second time.
TEST(PlayerShell, OtherPowerEventsAreAnsweredTrueAndIgnored) {
    ShellHarness h(MakeChannels(1));
    EXPECT_EQ(h.Send(WM_POWERBROADCAST, 0x000A), kPowerBroadcastHandled);
    EXPECT_EQ(h.playback.shutdowns, 0);
    EXPECT_EQ(h.display.inits.size(), 1u);
}

TEST(PlayerShell, MessagesOutsideTheTablesGoToTheDefaultProcedure) {
    ShellHarness h(MakeChannels(1));
    const struct {
        std::uint32_t message;
        bool handled;
    } cases[] = {{WM_CLOSE, false},      {WM_QUIT, false},           {0x7FFF, false},
                 {WM_GRAPHNOTIFY, true}, {WM_RECORDING_ENDED, true}, {WM_TIMER, true}};
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves the flag untouched
        // fails the case.
        bool handled = !c.handled;
        EXPECT_EQ(h.Send(c.message, 3, 0, &handled), 0);
        EXPECT_EQ(handled, c.handled) << c.message;
    }
    EXPECT_EQ(h.playback.graphEvents, 1);
    EXPECT_TRUE(h.window.quitCodes.empty());
}

TEST(PlayerShell, OverlayTimersHideTheirOverlayAndStop) {
    ShellHarness h(MakeChannels(1));
    const struct {
        std::uint32_t timer;
        // A lambda without captures converts to a plain function pointer, which lets each row
        // carry its own way to read its flag.
        bool (*shown)(const DisplayState&);
    } cases[] = {
        {kTimerInfo, [](const DisplayState& d) { return d.infoVisible; }},
        {kTimerVolume, [](const DisplayState& d) { return d.volumeVisible; }},
        {kTimerChannelList, [](const DisplayState& d) { return d.channelListVisible; }},
    };
    for (const auto& c : cases) {
        h.state.WithDisplay([](DisplayState& d) {
            d.infoVisible = true;
            d.volumeVisible = true;
            d.channelListVisible = true;
        });
        // The period is irrelevant because the test fires the timer itself, but the timer must be
        // running for the later check to show that the handler stopped it.
        h.window.SetTimer(c.timer, 1);
        h.Fire(c.timer);
        EXPECT_FALSE(c.shown(h.Display())) << "timer " << c.timer;
        EXPECT_FALSE(h.window.Running(c.timer));
    }
}

TEST(PlayerShell, TheClockShowsLocalHoursAndMinutes) {
    ShellHarness h(MakeChannels(1));
    // 1296505800 is 73800 seconds after a UTC midnight, which is 20:30, so the texts rely on the
    // harness giving local time without an offset. Seconds are cut and not rounded: 59 seconds
    // later it is still "20:30". The last two rows cross midnight.
    const struct {
        std::int64_t time;
        const char* text;
    } ticks[] = {{1296505800, "20:30"},
                 {1296505859, "20:30"},
                 {1296505860, "20:31"},
                 {1296518399, "23:59"},
                 {1296518400, "00:00"}};
    for (const auto& tick : ticks) {
        h.clock = tick.time;
        h.Fire(kTimerClock);
        EXPECT_EQ(h.Display().clockText, tick.text);
    }
    // The clock must keep ticking, so its handler, unlike those of the overlay timers, does not
    // stop the timer.
    EXPECT_TRUE(h.window.Running(kTimerClock));
}

}  // namespace
}  // namespace velvica::player::testing
