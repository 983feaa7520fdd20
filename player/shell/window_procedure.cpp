/*
 * Turns key presses and mouse messages into player actions. KeyDown and Mouse are the entry
 * points, and Mouse passes most messages on to a handler of their own. What an input does depends
 * largely on the page that is up and on whether the channel list is visible: Up can select a menu
 * entry, step through the list or change the channel. Handlers share the shell state, so a drag
 * begun by LeftButtonDown is carried on by MouseMove until the button is released. Tuning, digit
 * entry and recording are left to the parts passed in.
 */
#include "player/shell/window_procedure.h"

#include <algorithm>
#include <tuple>

#include "player/shell/window_messages.h"

namespace velvica::player {
namespace {

constexpr std::uint32_t kChannelListPeriodMs = 10000;
constexpr std::uint32_t kCursorPeriodMs = 5000;
constexpr int kQuitCode = 18;
constexpr float kSubtitleOffsetStep = 0.01f;
constexpr float kSubtitleScaleStep = 0.02f;
constexpr float kPictureOffsetStep = 4.0f;
// Letter keys have consecutive codes, so F is 65 + 5 = 70.
constexpr std::uint32_t kKeyF = VK_A + ('F' - 'A');
constexpr std::uint32_t kKeyG = VK_A + ('G' - 'A');
constexpr std::uint32_t kKeyO = VK_A + ('O' - 'A');
constexpr std::uint32_t kKeyS = VK_A + ('S' - 'A');
constexpr std::uint32_t kKeyT = VK_A + ('T' - 'A');
constexpr std::uint32_t kKeyV = VK_A + ('V' - 'A');
constexpr std::uint32_t kKeyX = VK_A + ('X' - 'A');
constexpr std::uint32_t kKeyY = VK_A + ('Y' - 'A');
constexpr std::uint32_t kInfoAfterSubtitleMs = 2000;

// Points on the edges do not count: with left 10 and right 20, x must be 11 to 19. A rectangle
// without width or height therefore contains nothing.
bool StrictlyInside(const Rect& rect, std::int32_t x, std::int32_t y) {
    return x > rect.left && x < rect.right && y > rect.top && y < rect.bottom;
}

}  // namespace

InputHandler::InputHandler(ShellContext& context, ChannelNavigation& navigation, DigitEntry& digits,
                           RecordingControl& recording, InputCommands& commands,
                           WindowCommands& window)
    : context_(context),
      navigation_(navigation),
      digits_(digits),
      recording_(recording),
      commands_(commands),
      window_(window) {}

// Decides where the subtitle keys go: to the offset and scale in the player state when the setting
// is on, otherwise to the playback graph.
bool InputHandler::CustomMixer() {
    return context_.WithSettings([](const auto& settings) { return settings.dvbcustommixer; });
}

// ExitPlayer comes first, because the main loop ends once it takes the quit message.
void InputHandler::ExitFromMenu() {
    window_.ExitPlayer();
    context_.window.PostQuit(kQuitCode);
}

// The page is read once, so the whole key press is judged by the page that was up when it arrived.
void InputHandler::KeyDown(std::uint32_t key) {
    PlayerState& state = context_.state;
    const std::int32_t screen = state.GetScreen();

    // Digits of both key blocks are handled before the switch and mean the same on every page:
    // code 55 and keypad code 103 both enter '7'.
    if (key >= VK_0 && key <= VK_0 + 9) {
        digits_.EnterDigit(static_cast<char>('0' + (key - VK_0)));
        state.SetInfoVisible(true);
        return;
    }
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) {
        digits_.EnterDigit(static_cast<char>('0' + (key - VK_NUMPAD0)));
        state.SetInfoVisible(true);
        return;
    }

    switch (key) {
        case VK_RETURN:
            // Menu item 1 is the exit entry and must be caught here; any other selection goes to
            // ActivateSelection.
            if (screen == kScreenMenu && state.GetMenuItem() == 1) {
                ExitFromMenu();
            } else {
                commands_.ActivateSelection();
            }
            break;
        case VK_ESCAPE:
            state.SetPresenterActive(false);
            state.SetScreen(kScreenMenu);
            break;
        case VK_SPACE:
            context_.playback.TogglePause();
            break;
        case VK_PRIOR:
            // A negative offset step corresponds to MoveSubtitles(true), so Page Up moves the
            // subtitles up on either path.
            if (CustomMixer()) {
                state.AdjustSubtitleOffset(-kSubtitleOffsetStep);
            } else {
                context_.playback.MoveSubtitles(true);
            }
            break;
        case VK_NEXT:
            if (CustomMixer()) {
                state.AdjustSubtitleOffset(kSubtitleOffsetStep);
            } else {
                context_.playback.MoveSubtitles(false);
            }
            break;
        case VK_END:
            state.AdjustPictureOffset(kPictureOffsetStep);
            break;
        case VK_HOME:
            state.AdjustPictureOffset(-kPictureOffsetStep);
            break;
        case VK_LEFT:
        case VK_RIGHT:
            // A first press in the television page both shows the list and changes the group.
            if (!state.IsChannelListVisible()) {
                context_.window.SetTimer(kTimerChannelList, kChannelListPeriodMs);
                state.SetChannelListVisible(true);
            }
            // On other pages the keys only make the list visible and start its timer; the group
            // stays as it is. Here the timer is restarted, so every press gives the list its full
            // ten seconds again.
            if (screen == kScreenTelevision) {
                context_.window.SetTimer(kTimerChannelList, kChannelListPeriodMs);
                if (key == VK_LEFT) {
                    navigation_.PreviousGroup();
                } else {
                    navigation_.NextGroup();
                }
            }
            break;
        case VK_UP:
        case VK_DOWN: {
            const bool up = key == VK_UP;
            if (screen == kScreenMenu) {
                const std::int32_t item = state.GetMenuItem() + (up ? -1 : 1);
                // The selection stops at the ends and does not wrap: Up on item 0 gives -1,
                // clamped to 0, and Down on item 1 gives 2, clamped to 1.
                state.SetMenuItem(std::clamp(item, 0, 1));
            } else if (screen == kScreenTelevision) {
                // With the list up the keys move its highlight and renew its timer; with the list
                // hidden they change the channel directly and show the information bar.
                if (state.IsChannelListVisible()) {
                    context_.window.SetTimer(kTimerChannelList, kChannelListPeriodMs);
                    if (up) {
                        navigation_.PreviousMember();
                    } else {
                        navigation_.NextMember();
                    }
                } else {
                    state.SetPresenterActive(false);
                    if (up) {
                        navigation_.ChannelUp();
                    } else {
                        navigation_.ChannelDown();
                    }
                    state.SetInfoVisible(true);
                }
            }
            break;
        }
        case VK_INSERT:
            // Insert enlarges and Delete shrinks. ResizeSubtitles takes "smaller" as its argument,
            // so false here matches the positive scale step.
            if (CustomMixer()) {
                state.AdjustSubtitleScale(kSubtitleScaleStep);
            } else {
                context_.playback.ResizeSubtitles(false);
            }
            break;
        case VK_DELETE:
            if (CustomMixer()) {
                state.AdjustSubtitleScale(-kSubtitleScaleStep);
            } else {
                context_.playback.ResizeSubtitles(true);
            }
            break;
        case VK_A:
            commands_.StepAspect();
            break;
        case kKeyF:
            window_.ToggleFullScreen();
            break;
        case kKeyG:
            commands_.ToggleChannelList();
            break;
        case kKeyO:
            state.SetInfoVisible(!state.IsInfoVisible());
            break;
        case kKeyS:
            commands_.NextSubtitle();
            state.SetInfoVisible(true);
            // Replaces any period still running on this timer, so the bar closes two seconds after
            // the last press.
            context_.window.SetTimer(kTimerInfo, kInfoAfterSubtitleMs);
            break;
        case kKeyT:
            break;
        case kKeyV:
            state.SetScreen(kScreenTelevision);
            break;
        case kKeyX:
            commands_.StepZoom(true);
            break;
        case kKeyY:
            commands_.StepZoom(false);
            break;
        case VK_ADD:
            commands_.StepVolume(true);
            break;
        case VK_SUBTRACT:
            commands_.StepVolume(false);
            break;
        case VK_F1:
            // Leaving help leads to the menu, whichever page was up before.
            state.SetScreen(screen == kScreenHelp ? kScreenMenu : kScreenHelp);
            break;
        case VK_F7:
            recording_.ToggleRecording();
            break;
        case VK_F8:
            recording_.StepStopTimer();
            break;
        default:
            break;
    }
}

// The coordinates are signed 16-bit halves of lparam: 0x0010FFF6 gives x = -10 and y = 16. The
// wheel handler gets the raw lparam because its position is in screen coordinates and needs
// converting.
void InputHandler::Mouse(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    const std::int32_t x = XFromLParam(lparam);
    const std::int32_t y = YFromLParam(lparam);
    switch (message) {
        case WM_MOUSEMOVE:
            MouseMove(x, y);
            break;
        case WM_LBUTTONDOWN:
            LeftButtonDown(wparam, x, y);
            break;
        case WM_LBUTTONUP:
            context_.state.shell.dragging = false;
            break;
        case WM_LBUTTONDBLCLK:
            window_.ToggleFullScreen();
            break;
        case WM_RBUTTONDOWN:
            RightButtonDown(wparam);
            break;
        case WM_MBUTTONDOWN:
            MiddleButtonDown(wparam);
            break;
        case WM_MOUSEWHEEL:
            Wheel(wparam, lparam);
            break;
        default:
            break;
    }
}

void InputHandler::MouseMove(std::int32_t x, std::int32_t y) {
    PlayerState& state = context_.state;
    ShellState& shell = state.shell;
    // The timer is started only when the cursor reappears; further movement does not extend it
    // here. Once kTimerCursor has hidden the cursor, the next movement shows it again.
    if (!shell.cursorShown && shell.fullScreen) {
        context_.window.ShowCursor(true);
        shell.cursorShown = true;
        context_.window.SetTimer(kTimerCursor, kCursorPeriodMs);
    }
    const bool viewOne = context_.WithSettings([](const auto& s) { return s.view == 1; });
    if (shell.dragging && viewOne && !shell.fullScreen) {
        // The captionless window follows the pointer.
        const Rect rect = context_.window.GetWindowRect();
        // Moves the window by the pointer's distance from where it was grabbed: with left at 100,
        // grabbed at x = 30 and the pointer now at 45, the new left is 115. That puts the pointer
        // back over the grabbed spot, so the start values stay valid for the next message.
        context_.window.MoveWindowTo(rect.left + x - shell.dragStartX,
                                     rect.top + y - shell.dragStartY);
        // While the window is being dragged, the menu selection does not follow the pointer.
        return;
    }
    if (state.GetScreen() == kScreenMenu) {
        Rect first{};
        Rect second{};
        state.GetMenuItemRect(0, first);
        state.GetMenuItemRect(1, second);
        if (StrictlyInside(first, x, y)) {
            state.SetMenuItem(0);
            shell.mouseOverMenu = true;
        } else if (StrictlyInside(second, x, y)) {
            state.SetMenuItem(1);
            shell.mouseOverMenu = true;
        } else {
            // Outside both entries the selection falls back to item 0, because LeftButtonDown
            // exits on item 1 without asking whether the pointer is over it. Clearing
            // mouseOverMenu then keeps a click beside the menu from activating item 0.
            state.WithDisplay([](DisplayState& d) { d.menuItem = 0; });
            shell.mouseOverMenu = false;
        }
    }
}

// Records the grab point in client coordinates before anything else, so a drag can start on any
// page and with any keys held.
void InputHandler::LeftButtonDown(std::uintptr_t keyState, std::int32_t x, std::int32_t y) {
    PlayerState& state = context_.state;
    state.shell.dragging = true;
    state.shell.dragStartX = x;
    state.shell.dragStartY = y;
    // The buttons act only when the left button is down alone: with Shift or Ctrl held a
    // click just starts a drag.
    if (keyState != MK_LBUTTON) {
        return;
    }
    const auto [screen, menuItem, listVisible] = state.WithDisplay([](DisplayState& d) {
        return std::tuple{d.screen, d.menuItem, d.channelListVisible};
    });
    // Exit is tested before the general menu case, which would otherwise pass item 1 to
    // ActivateSelection.
    if (screen == kScreenMenu && menuItem == 1) {
        ExitFromMenu();
    } else if (screen == kScreenMenu && state.shell.mouseOverMenu) {
        commands_.ActivateSelection();
    } else if (screen == kScreenTelevision && listVisible) {
        // The click confirms the highlighted line, wherever it lands.
        commands_.FlashSelection();
        navigation_.TuneHighlighted();
    }
}

// The key state must be exactly the right button; with Shift, Ctrl or another button held the
// click is ignored. On the television page it toggles the channel list, elsewhere it leads to the
// menu.
void InputHandler::RightButtonDown(std::uintptr_t keyState) {
    if (keyState != MK_RBUTTON) {
        return;
    }
    if (context_.state.GetScreen() == kScreenTelevision) {
        commands_.ToggleChannelList();
    } else {
        context_.state.SetPresenterActive(false);
        context_.state.SetScreen(kScreenMenu);
    }
}

// As with the right button, the press counts only when no other button or modifier is held.
void InputHandler::MiddleButtonDown(std::uintptr_t keyState) {
    if (keyState == MK_MBUTTON && context_.state.GetScreen() == kScreenTelevision) {
        context_.state.SetInfoVisible(!context_.state.IsInfoVisible());
    }
}

// Works on the television page only. The delta sits in the high word, so it decides the sign of
// the whole: a notch forward, 120, arrives as 0x00780000 and is positive, while a notch back,
// -120, arrives as 0xFF880000 and is negative.
void InputHandler::Wheel(std::uintptr_t wparam, std::intptr_t lparam) {
    PlayerState& state = context_.state;
    if (state.GetScreen() != kScreenTelevision) {
        return;
    }
    // Forward when the whole parameter word, read as a signed number, is above 16.
    const bool forward = static_cast<std::int32_t>(static_cast<std::uint32_t>(wparam)) > 16;
    // With the list hidden the wheel acts like the Up and Down keys: it changes the channel and
    // shows the information bar.
    if (!state.IsChannelListVisible()) {
        state.SetPresenterActive(false);
        if (forward) {
            navigation_.ChannelUp();
        } else {
            navigation_.ChannelDown();
        }
        state.SetInfoVisible(true);
        return;
    }
    // The pointer arrives in screen coordinates.
    const Point client = context_.window.ScreenToClient({XFromLParam(lparam), YFromLParam(lparam)});
    const bool inTitle = StrictlyInside(state.GetChannelListRect(), client.x, client.y);
    // Renewed for any wheel step, over the title or not, so the list does not close while it is
    // being scrolled.
    context_.window.SetTimer(kTimerChannelList, kChannelListPeriodMs);
    // Over the title rectangle the wheel changes the group, anywhere else the highlighted member.
    // Forward means the next group but the previous member, the latter matching the Up key.
    if (inTitle) {
        if (forward) {
            navigation_.NextGroup();
        } else {
            navigation_.PreviousGroup();
        }
    } else if (forward) {
        navigation_.PreviousMember();
    } else {
        navigation_.NextMember();
    }
}

}  // namespace velvica::player
