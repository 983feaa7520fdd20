#pragma once
// PlayerShell: the main window's logic. It owns the parts (navigation, digit entry, recording
// control, input commands, timers) and runs the start-up steps after the window exists, the
// window procedure for every message the window receives, the full-screen switch, shutdown,
// suspend and resume. The program drives it from its main loop; tests drive it with
// synthetic messages against fakes of the three ports.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/sync/critical_section.h"
#include "player/config/player_settings.h"
#include "player/shell/channel_navigation.h"
#include "player/shell/digit_entry.h"
#include "player/shell/input_commands.h"
#include "player/shell/player_state.h"
#include "player/shell/recording_control.h"
#include "player/shell/shell_context.h"
#include "player/shell/shell_ports.h"
#include "player/shell/shell_timers.h"
#include "player/shell/window_procedure.h"

namespace velvica::player {

class PlayerShell final : private WindowCommands {
public:
    // All references outlive the shell. `groups` has at least "All".
    PlayerShell(PlayerState& state, const config::PlayerSettings& settings,
                std::vector<std::string> groups, ShellWindow& window, PlaybackControl& playback,
                ShellDisplay& display);
    PlayerShell(const PlayerShell&) = delete;
    PlayerShell& operator=(const PlayerShell&) = delete;

    // Seconds since 1970 for recording and the clock; defaults to the system time. Local time
    // conversions use localtime_r (tests set TZ).
    void SetClock(std::function<std::int64_t()> now);
    // The start-up steps after the window exists: the display for the client area, the
    // clock, the list of group "All", full screen for "view" 2, the volume handed to the
    // playback control.
    void Start(std::int32_t clientWidth, std::int32_t clientHeight);
    // The window procedure: keys, mouse, WM_SIZE, WM_DESTROY, WM_POWERBROADCAST (TRUE),
    // WM_GRAPHNOTIFY, WM_RECORDING_ENDED, and WM_TIMER (wparam = timer id). Returns the
    // message's result; `handled` (optional) is set false for messages that would go to the
    // default procedure.
    std::intptr_t WindowProcedure(std::uint32_t message, std::uintptr_t wparam,
                                  std::intptr_t lparam, bool* handled = nullptr);
    void ToggleFullScreen() override;
    // Stops the timers, the graph, the display and a running recording; ends with
    // window.PostQuit(18).
    void ExitPlayer() override;
    void Suspend();
    void Resume();
    // For the main loop: read under the control lock.
    bool ExitRequested();
    bool IdleRendering();
    // Access for tests and the program.
    ChannelNavigation& Navigation() { return navigation_; }
    RecordingControl& Recording() { return recording_; }

private:
    void StopAllTimers();

    CriticalSection settingsLock_;
    ShellContext context_;
    ChannelNavigation navigation_;
    RecordingControl recording_;
    DigitEntry digits_;
    InputCommands commands_;
    ShellTimers timers_;
    InputHandler input_;
    // The latest client size (start-up, then every WM_SIZE), for the display after resume.
    std::int32_t clientWidth_ = 0;
    std::int32_t clientHeight_ = 0;
};

}  // namespace velvica::player
