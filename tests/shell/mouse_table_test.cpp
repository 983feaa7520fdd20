// The mouse table through the window procedure: the key-state conditions of clicks, the wheel
// over and beside the list's title strip, dragging a captionless window, hovering the menu and
// the cursor in full screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shell/shell_test_support.h"

namespace velvica::player::testing {
namespace {

// keyState is the button and modifier mask that travels in the mouse message; tuning needs it to
// equal MK_LBUTTON exactly, not merely to contain it.
struct ClickCase {
    std::uint32_t keyState;
    bool tunes;
};

class ListClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ListClick, OnlyTheLeftButtonAloneTunesTheHighlightedChannel) {
    const ClickCase& c = GetParam();
    ShellHarness h(MakeChannels(4));
    h.ShowTelevision(true);
    h.Key(VK_DOWN);
    h.Mouse(WM_LBUTTONDOWN, c.keyState, 700, 500);  // far from the list: the line is not picked

    // Dragging is recorded whatever the modifiers are, so one press can both tune a channel and
    // begin a drag.
    EXPECT_TRUE(h.state.shell.dragging) << "every left press starts a drag";
    EXPECT_EQ(h.state.shell.dragStartX, 700);
    EXPECT_EQ(h.state.shell.dragStartY, 500);
    if (c.tunes) {
        EXPECT_EQ(h.playback.opened, (std::vector<OpenedChannel>{{"239.0.0.2", 5000}}));
        EXPECT_EQ(h.Display().selectionColour, kSelectionColourClicked);
        // The clicked colour is a short flash: the 300 ms timer restores the normal colour and
        // then stops itself.
        EXPECT_EQ(h.window.Period(kTimerSelection), 300u);
        h.Fire(kTimerSelection);
        EXPECT_EQ(h.Display().selectionColour, kSelectionColour);
        EXPECT_FALSE(h.window.Running(kTimerSelection));
    } else {
        EXPECT_TRUE(h.playback.opened.empty());
        EXPECT_EQ(h.Display().selectionColour, kSelectionColour);
    }
    h.Mouse(WM_LBUTTONUP, 0, 700, 500);
    EXPECT_FALSE(h.state.shell.dragging);
}

INSTANTIATE_TEST_SUITE_P(KeyStates, ListClick,
                         ::testing::Values(ClickCase{MK_LBUTTON, true},
                                           ClickCase{MK_LBUTTON | MK_SHIFT, false},
                                           ClickCase{MK_LBUTTON | MK_CONTROL, false},
                                           ClickCase{MK_LBUTTON | MK_RBUTTON, false}));

struct WheelCase {
    bool listVisible;
    std::int32_t delta;
    Point screen;  // the pointer in screen coordinates
    std::string title;
    std::uint32_t position;
    // True when the change of channel only starts the tuning timer; nothing is opened before that
    // timer fires.
    bool deferredTuning;
};

class WheelOverTheList : public ::testing::TestWithParam<WheelCase> {};

// The window's client corner is at screen (108, 80); the title strip at client (10, 10) to
// (300, 40), which is screen (118, 90) to (408, 120).
TEST_P(WheelOverTheList, ChangesGroupOverTheTitleAndMemberElsewhere) {
    const WheelCase& c = GetParam();
    ShellHarness h(MakeChannels(6, {"News", "Films", "News", "Films", "News", "Films"}),
                   {"All", "News", "Films"});
    // The initial rectangle {1, 1, 1, 1} has no area, so a real strip must be set before a pointer
    // can be inside it.
    h.state.WithDisplay([](DisplayState& d) { d.channelListRect = {10, 10, 300, 40}; });
    h.ShowTelevision(c.listVisible);
    // Starting in the middle leaves room both ways: 1 and 3 are single steps, while 0 shows that a
    // change of group restarts at its first member.
    h.state.navigation.currentPosition = 2;

    // WM_MOUSEWHEEL carries screen coordinates, unlike the other mouse messages here, and must be
    // converted before the strip is tested. Screen (200, 100) less the corner (108, 80) is client
    // (92, 20), inside; (118, 100) becomes (10, 20), on the edge; (50, 20) becomes (-58, -60),
    // outside.
    h.Send(WM_MOUSEWHEEL, MakeWheelWParam(c.delta, 0), MakeLParam(c.screen.x, c.screen.y));
    EXPECT_EQ(h.Display().listTitle, c.title);
    EXPECT_EQ(h.state.navigation.currentPosition, c.position);
    EXPECT_EQ(h.window.Running(kTimerTune), c.deferredTuning);
    if (c.listVisible) {
        EXPECT_EQ(h.window.Period(kTimerChannelList), 10000u);
    }
    EXPECT_TRUE(h.playback.opened.empty());
}

// Direction depends on visibility: forward goes from 2 to 1 in a visible list but from 2 to 3 when
// it is hidden. The last row turns two notches, -240, and still moves one channel, so the size of
// the delta does not multiply the step.
INSTANTIATE_TEST_SUITE_P(
    Wheel, WheelOverTheList,
    ::testing::Values(
        // Inside the strip: forward is the next group, backward the previous (wrapping).
        WheelCase{true, 120, {200, 100}, "News", 0, false},
        WheelCase{true, -120, {200, 100}, "Films", 0, false},
        // The strip's edge is not inside.
        WheelCase{true, 120, {118, 100}, "All", 1, false},
        // Outside: forward is the previous member, backward the next.
        WheelCase{true, 120, {200, 300}, "All", 1, false},
        WheelCase{true, -120, {200, 300}, "All", 3, false},
        // Client coordinates inside the strip but screen coordinates are not: outside.
        WheelCase{true, 120, {50, 20}, "All", 1, false},
        // A hidden list: forward and backward change channel, tuned later.
        WheelCase{false, 120, {200, 100}, "All", 3, true},
        WheelCase{false, -240, {200, 300}, "All", 1, true}));

struct DragCase {
    std::uint16_t view;
    bool fullScreen;
    bool moves;
};

class Dragging : public ::testing::TestWithParam<DragCase> {};

TEST_P(Dragging, MovesOnlyACaptionlessWindowOutOfFullScreen) {
    const DragCase& c = GetParam();
    config::PlayerSettings settings;
    settings.view = c.view;
    ShellHarness h(MakeChannels(1), {"All"}, settings);
    h.state.shell.fullScreen = c.fullScreen;
    // Shift keeps the press from acting as a click, while the drag still starts at (10, 10).
    h.Mouse(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 10, 10);
    h.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 30, 25);
    // The start point stays (10, 10) during the drag because client coordinates move along with
    // the window. The first move adds (20, 15) to (100, 50), giving (120, 65); this one adds (25,
    // 10) to that, giving (145, 75).
    h.Mouse(WM_MOUSEMOVE, MK_LBUTTON, 35, 20);
    if (c.moves) {
        // The window was at (100, 50); the pointer's offset from where it went down is added.
        EXPECT_EQ(h.window.moves, (std::vector<Point>{{120, 65}, {145, 75}}));
    } else {
        EXPECT_TRUE(h.window.moves.empty());
    }
    h.Mouse(WM_LBUTTONUP, 0, 35, 20);
    h.Mouse(WM_MOUSEMOVE, 0, 50, 50);
    EXPECT_EQ(h.window.moves.size(), c.moves ? 2u : 0u) << "no move after the button is up";
}

// Only view 1 can be dragged, and the last row shows that full screen overrides it.
INSTANTIATE_TEST_SUITE_P(Views, Dragging,
                         ::testing::Values(DragCase{1, false, true}, DragCase{0, false, false},
                                           DragCase{3, false, false}, DragCase{1, true, false}));

TEST(MouseTable, HoveringTheMenuChoosesAndClickingActs) {
    ShellHarness h(MakeChannels(2));
    h.state.WithDisplay([](DisplayState& d) {
        d.menuItemRects = {Rect{100, 100, 300, 150}, Rect{100, 200, 300, 250}};
    });
    // The third pointer lies exactly on the left edge, x = 100, which does not count as inside.
    // Leaving the entries also resets the selection: the last move goes from item 1 back to 0.
    const struct {
        Point pointer;
        std::int32_t item;
        bool over;
    } moves[] = {{{150, 220}, 1, true},
                 {{150, 120}, 0, true},
                 {{100, 120}, 0, false},
                 {{150, 225}, 1, true},
                 {{50, 50}, 0, false}};
    for (const auto& move : moves) {
        h.Mouse(WM_MOUSEMOVE, 0, move.pointer.x, move.pointer.y);
        EXPECT_EQ(h.state.GetMenuItem(), move.item);
        EXPECT_EQ(h.state.shell.mouseOverMenu, move.over);
    }

    // Not over an entry: a click does nothing.
    h.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 50, 50);
    EXPECT_EQ(h.state.GetScreen(), kScreenMenu);
    // Over "TV": television, and the highlighted channel is tuned.
    h.Mouse(WM_MOUSEMOVE, 0, 150, 120);
    h.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 150, 120);
    EXPECT_EQ(h.state.GetScreen(), kScreenTelevision);
    EXPECT_EQ(h.playback.opened.size(), 1u);
    EXPECT_TRUE(h.window.quitCodes.empty());
}

TEST(MouseTable, ClickOnExitShutsDown) {
    ShellHarness h(MakeChannels(2));
    // Only the second entry gets a rectangle; a move into it selects item 1, which the click below
    // then acts on.
    h.state.WithDisplay([](DisplayState& d) { d.menuItemRects[1] = Rect{100, 200, 300, 250}; });
    h.Mouse(WM_MOUSEMOVE, 0, 150, 220);
    h.Mouse(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 150, 220);
    EXPECT_TRUE(h.window.quitCodes.empty()) << "Shift held: no exit";
    h.Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 150, 220);
    // The same two codes as Enter on this entry, so both ways out end alike.
    EXPECT_EQ(h.window.quitCodes, (std::vector<int>{18, 18}));
}

TEST(MouseTable, RightAndMiddleButtons) {
    ShellHarness h(MakeChannels(2));
    h.ShowTelevision(false);
    h.Mouse(WM_RBUTTONDOWN, MK_RBUTTON, 5, 5);
    EXPECT_TRUE(h.state.IsChannelListVisible());
    // The list is visible at this point, so a wrongly accepted click would hide it; the plain
    // click that follows does so.
    h.Mouse(WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL, 5, 5);
    EXPECT_TRUE(h.state.IsChannelListVisible()) << "Ctrl held: nothing";
    h.Mouse(WM_RBUTTONDOWN, MK_RBUTTON, 5, 5);
    EXPECT_FALSE(h.state.IsChannelListVisible());

    h.Mouse(WM_MBUTTONDOWN, MK_MBUTTON, 5, 5);
    EXPECT_TRUE(h.state.IsInfoVisible());
    // The bar is already on, so it staying on shows that a held Shift blocks the toggle.
    h.Mouse(WM_MBUTTONDOWN, MK_MBUTTON | MK_SHIFT, 5, 5);
    EXPECT_TRUE(h.state.IsInfoVisible());

    // On the help page the right button changes meaning: it returns to the menu and ends the
    // presenter instead of toggling the list.
    h.state.SetScreen(kScreenHelp);
    h.state.SetPresenterActive(true);
    h.Mouse(WM_RBUTTONDOWN, MK_RBUTTON, 5, 5);
    EXPECT_EQ(h.state.GetScreen(), kScreenMenu);
    EXPECT_FALSE(h.Display().presenterActive);
}

TEST(MouseTable, DoubleClickTogglesFullScreenAndMovementShowsTheCursor) {
    ShellHarness h(MakeChannels(1));
    h.Mouse(WM_LBUTTONDBLCLK, MK_LBUTTON, 5, 5);
    EXPECT_TRUE(h.state.shell.fullScreen);
    EXPECT_FALSE(h.state.shell.cursorShown);

    h.Mouse(WM_MOUSEMOVE, 0, 6, 6);
    EXPECT_TRUE(h.state.shell.cursorShown);
    EXPECT_EQ(h.window.Period(kTimerCursor), 5000u);
    // The cursor is already visible, so this move must not produce another call; the recorded
    // calls stay strictly alternating.
    h.Mouse(WM_MOUSEMOVE, 0, 7, 7);
    EXPECT_EQ(h.window.cursorCalls, (std::vector<bool>{false, true})) << "shown once";

    h.Fire(kTimerCursor);
    EXPECT_FALSE(h.state.shell.cursorShown);
    EXPECT_FALSE(h.window.Running(kTimerCursor));
    EXPECT_EQ(h.window.cursorCalls, (std::vector<bool>{false, true, false}));

    // Leaving full screen must bring the cursor back itself, because the timer has just hidden it.
    h.Mouse(WM_LBUTTONDBLCLK, MK_LBUTTON, 5, 5);
    EXPECT_FALSE(h.state.shell.fullScreen);
    EXPECT_TRUE(h.state.shell.cursorShown);
}

}  // namespace
}  // namespace velvica::player::testing
