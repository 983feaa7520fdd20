#pragma once
// What the shell's logic (window procedure, timers, navigation, recording control, start-up
// and shutdown steps) asks of the world around it. The program implements these over the SDL
// window, the display and the playback graph; tests implement them with fakes and drive the
// logic with synthetic messages.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/sync/mutex.h"
#include "player/config/channel_record.h"
#include "player/shell/player_state.h"

namespace velvica::player {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

// The main window.
class ShellWindow {
public:
    // Window timers by identifier: starting a running identifier restarts it with the new
    // period. Expiries arrive as WM_TIMER with the identifier in wparam, between messages.
    virtual void SetTimer(std::uint32_t id, std::uint32_t periodMs) = 0;
    virtual void KillTimer(std::uint32_t id) = 0;
    // The window's outer rectangle in screen coordinates.
    virtual Rect GetWindowRect() = 0;
    // Screen to client coordinates.
    virtual Point ScreenToClient(Point screen) = 0;
    // Moves the window to a screen position; size and stacking unchanged.
    virtual void MoveWindowTo(std::int32_t x, std::int32_t y) = 0;
    // Full screen on the window's display (borderless, on top); back to the windowed style
    // with its outer rectangle at `rect`.
    virtual void EnterFullScreen() = 0;
    virtual void LeaveFullScreen(const Rect& rect) = 0;
    // Keeps the screen and the system awake (screen saver and idle sleep held off) or lets
    // them sleep again.
    virtual void SetKeepAwake(bool awake) = 0;
    virtual void ShowCursor(bool show) = 0;
    // Queues the quit message; the main loop ends when it takes it.
    virtual void PostQuit(int exitCode) = 0;

protected:
    ~ShellWindow() = default;
};

// The playback graph as the shell uses it.
class PlaybackControl {
public:
    // Tunes a channel (see CPlaybackGraph::OpenChannel); the result is not examined.
    virtual HRESULT OpenChannel(const std::string& address, std::uint16_t port) = 0;
    virtual void HandleGraphEvents() = 0;
    virtual HRESULT TogglePause() = 0;
    virtual void SetVolume(int volume) = 0;
    virtual void MoveSubtitles(bool up) = 0;
    virtual void ResizeSubtitles(bool smaller) = 0;
    virtual void SetSubtitleAspect(float aspect) = 0;
    // True when a graph with a media-control interface exists and its state, asked without
    // waiting, is running.
    virtual bool IsRunning() = 0;
    // Tells the source filter which subtitle PID to deliver (0: none). False when the graph
    // holds no source filter (nothing was told).
    virtual bool SetSubtitlePid(std::uint16_t pid) = 0;
    // The channel list; the tuned channel's record gets the streams the graph found.
    virtual std::vector<config::ChannelRecord>& Channels() = 0;
    // Taken by tuning around OpenChannel, at most 1000 ms.
    virtual Mutex& SwitchMutex() = 0;
    // Stops and releases the graph (exit and suspend).
    virtual void Shutdown() = 0;
    // Hands the memory that earlier channels freed (their buffers, a paused channel's whole
    // time-shift store) back to the system instead of leaving it with the allocator.
    virtual void ReleaseFreedMemory() = 0;

protected:
    ~PlaybackControl() = default;
};

// The display as the start-up, suspend and resume steps use it.
class ShellDisplay {
public:
    // Creates the drawing device for a client area of width x height (`resume`: after a
    // suspend, retrying for a while) and hands it to the playback graph.
    virtual bool InitDisplay(std::int32_t width, std::int32_t height, bool resume) = 0;
    virtual void LayoutDisplay(std::int32_t width, std::int32_t height) = 0;
    virtual void ReleaseDisplay() = 0;
    // Composes and presents one frame of the page that is up.
    virtual void RenderFrame() = 0;

protected:
    ~ShellDisplay() = default;
};

}  // namespace velvica::player
