/*
 * Receives the window's messages and hands each to the part that deals with it: keys and mouse to
 * the input handler, timer ticks to the timers, graph notices to the playback control. The parts
 * work on one shared ShellContext. Start must run before messages are useful, since it creates the
 * display and starts the clock. ExitPlayer and Suspend take the running player down in a set
 * order, and Resume builds the display up again after a suspend. The main loop learns through the
 * two control flags whether to draw and when to end.
 */
#include "player/shell/player_shell.h"

#include <utility>

#include "platform/com/activation.h"
#include "player/shell/window_messages.h"

namespace velvica::player {
namespace {

constexpr std::uint32_t kClockPeriodMs = 1000;
constexpr int kQuitCode = 18;
// StopAllTimers covers exactly this range, so a new timer id outside 1 to 12 would keep running
// through exit and suspend.
constexpr std::uint32_t kFirstTimer = 1;
constexpr std::uint32_t kLastTimer = 12;

}  // namespace

// Members are built in the order the class declares them, which matters here: the context takes
// the settings lock, and each part takes the context or parts built before it. The input handler
// gets the shell itself as WindowCommands, which lets it switch full screen and exit.
PlayerShell::PlayerShell(PlayerState& state, const config::PlayerSettings& settings,
                         std::vector<std::string> groups, ShellWindow& window,
                         PlaybackControl& playback, ShellDisplay& display)
    : context_{state, settings, settingsLock_, window, playback, display},
      navigation_(context_, std::move(groups)),
      recording_(context_),
      digits_(context_, navigation_),
      commands_(context_, navigation_),
      timers_(context_, navigation_, digits_, recording_),
      input_(context_, navigation_, digits_, recording_, commands_, *this) {}

void PlayerShell::SetClock(std::function<std::int64_t()> now) {
    context_.now = std::move(now);
}

void PlayerShell::Start(std::int32_t clientWidth, std::int32_t clientHeight) {
    PlayerState& state = context_.state;
    // The size is kept twice. WM_SIZE updates only clientWidth_ and clientHeight_, so state.shell
    // still holds the size from the start.
    state.shell.clientWidth = clientWidth;
    state.shell.clientHeight = clientHeight;
    clientWidth_ = clientWidth;
    clientHeight_ = clientHeight;
    context_.display.InitDisplay(clientWidth, clientHeight, false);
    context_.window.SetTimer(kTimerClock, kClockPeriodMs);
    state.navigation.currentGroup = 0;
    navigation_.RebuildGroupMembers();
    navigation_.RefreshListView();
    // ToggleFullScreen switches either way, so without the second test a window already in full
    // screen would leave it.
    if (context_.WithSettings([](const auto& s) { return s.view == 2; }) &&
        !state.shell.fullScreen) {
        ToggleFullScreen();
    }
    context_.playback.SetVolume(state.volume);
}

std::intptr_t PlayerShell::WindowProcedure(std::uint32_t message, std::uintptr_t wparam,
                                           std::intptr_t lparam, bool* handled) {
    // Set to true first, so that only the default case has to change it; callers may pass null.
    if (handled != nullptr) {
        *handled = true;
    }
    switch (message) {
        case WM_KEYDOWN:
            input_.KeyDown(static_cast<std::uint32_t>(wparam));
            return 0;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_MOUSEWHEEL:
            input_.Mouse(message, wparam, lparam);
            return 0;
        case WM_TIMER:
            timers_.OnTimer(static_cast<std::uint32_t>(wparam));
            return 0;
        case WM_SIZE: {
            // The client width and height are the low and high words, unsigned.
            const auto packed = static_cast<std::uint32_t>(lparam);
            // 0x02580320 gives 800 wide (0x0320) and 600 high (0x0258). The cast to 32 unsigned
            // bits keeps the shift from bringing in sign bits or an upper half.
            clientWidth_ = static_cast<std::int32_t>(packed & 0xFFFF);
            clientHeight_ = static_cast<std::int32_t>(packed >> 16);
            context_.display.LayoutDisplay(clientWidth_, clientHeight_);
            return 0;
        }
        case WM_DESTROY:
            ExitPlayer();
            return 0;
        case WM_POWERBROADCAST:
            // Other power events change nothing but get the same answer.
            if (wparam == PBT_APMSUSPEND) {
                Suspend();
            } else if (wparam == PBT_APMRESUMEAUTOMATIC) {
                Resume();
            }
            return kPowerBroadcastHandled;
        case WM_GRAPHNOTIFY:
            context_.playback.HandleGraphEvents();
            return 0;
        case WM_RECORDING_ENDED:
            // The recorder is never asked for this notification (recordings end through
            // StopRecording); one that arrives anyway changes nothing.
            return 0;
        default:
            if (handled != nullptr) {
                *handled = false;
            }
            return 0;
    }
}

void PlayerShell::ToggleFullScreen() {
    ShellState& shell = context_.state.shell;
    ShellWindow& window = context_.window;
    if (!shell.fullScreen) {
        // The rectangle must be read before EnterFullScreen changes the window, as LeaveFullScreen
        // is given it to restore.
        shell.savedWindowRect = window.GetWindowRect();
        window.SetKeepAwake(true);
        // cursorShown records the present state, so ShowCursor is called only when it changes.
        if (shell.cursorShown) {
            window.ShowCursor(false);
            shell.cursorShown = false;
        }
        shell.fullScreen = true;
        window.EnterFullScreen();
    } else {
        window.SetKeepAwake(false);
        if (!shell.cursorShown) {
            window.ShowCursor(true);
            shell.cursorShown = true;
        }
        shell.fullScreen = false;
        window.LeaveFullScreen(shell.savedWindowRect);
    }
}

// Timers stop first so that no new tick is due while things are torn down. Idle rendering goes off
// before the display is released, or the main loop could still compose. The graph and the recorder
// use COM objects, so both are stopped before CoUninitialize.
void PlayerShell::ExitPlayer() {
    StopAllTimers();
    context_.state.WithControl([](ControlState& c) { c.idleRendering = false; });
    context_.state.WithControl([](ControlState& c) { c.exitRequested = true; });
    context_.playback.Shutdown();
    context_.display.ReleaseDisplay();
    if (context_.state.WithControl([](ControlState& c) { return c.recording; })) {
        recording_.StopRecording();
    }
    // Matches the program's CoInitialize; further calls do nothing.
    CoUninitialize();
    context_.window.PostQuit(kQuitCode);
}

// Unlike ExitPlayer this leaves exitRequested and COM alone and posts no quit, so the main loop
// keeps running and can take the resume message.
void PlayerShell::Suspend() {
    context_.playback.Shutdown();
    StopAllTimers();
    context_.state.WithControl([](ControlState& c) { c.idleRendering = false; });
    context_.display.ReleaseDisplay();
    if (context_.state.WithControl([](ControlState& c) { return c.recording; })) {
        recording_.StopRecording();
    }
}

// The display exists again before idle rendering is allowed. Only the clock timer is set anew, and
// no channel is opened: the player comes back on the menu, where the "TV" entry tunes if the graph
// is not running.
void PlayerShell::Resume() {
    context_.display.InitDisplay(clientWidth_, clientHeight_, true);
    context_.state.WithControl([](ControlState& c) { c.idleRendering = true; });
    context_.window.SetTimer(kTimerClock, kClockPeriodMs);
    context_.state.SetScreen(kScreenMenu);
}

bool PlayerShell::ExitRequested() {
    return context_.state.WithControl([](ControlState& c) { return c.exitRequested; });
}

bool PlayerShell::IdleRendering() {
    return context_.state.WithControl([](ControlState& c) { return c.idleRendering; });
}

void PlayerShell::StopAllTimers() {
    // Each id is killed whether or not it is set, so no list of active timers is needed.
    for (std::uint32_t id = kFirstTimer; id <= kLastTimer; ++id) {
        context_.window.KillTimer(id);
    }
}

}  // namespace velvica::player
