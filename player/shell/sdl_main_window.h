#pragma once
// MainWindow: the player's window on SDL2. It is the ShellWindow of the shell's logic (timers,
// rectangle, moving, full screen, keeping the screen awake, the cursor, the quit message) and
// the MessageTarget that the graph, the recorder and the sleep watcher post to from their own
// threads: a posted message becomes an SDL user event, which also wakes the main loop. The
// presenter's frame-ready notice arrives the same way as a compose request, merged with any
// request the main loop has not taken yet.
//
// The window's rectangle is the client area's: its top-left corner on the screen and its size,
// which is what SDL positions and sizes; the frame around it belongs to the window manager.
// Everything but PostMessage and RequestCompose runs on the thread that created the window.

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/window/message_target.h"
#include "player/config/player_settings.h"
#include "player/shell/shell_ports.h"
#include "player/shell/window_timers.h"

namespace velvica::player {

// How the window looks outside full screen.
struct WindowStyle {
    bool borderless = false;  // "view" 1: no caption or frame; dragged with the mouse
    bool onTop = false;       // "topmost", "view" 2 and 3: kept above other windows

    static WindowStyle FromSettings(const config::PlayerSettings& settings);
    bool operator==(const WindowStyle&) const = default;
};

class MainWindow final : public ShellWindow, public MessageTarget {
public:
    static constexpr const char* kTitle = "Velvica";
    static constexpr int kInitialWidth = 724;
    static constexpr int kInitialHeight = 600;

    // Starts SDL's video and creates the window "Velvica", 724 x 600 at a place the system
    // chooses, resizable, shown. Nothing, with SDL's reason in `error`, when there is no
    // display or the window cannot be created.
    static std::unique_ptr<MainWindow> Create(const WindowStyle& style, std::string& error);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    SDL_Window* Handle() const { return window_; }
    const WindowStyle& Style() const { return style_; }
    bool IsFullScreen() const;
    // The client area's size.
    std::int32_t ClientWidth() const;
    std::int32_t ClientHeight() const;
    // The client area's top-left corner on the screen.
    Point ClientOrigin() const;

    WindowTimers& Timers() { return timers_; }
    // The SDL event types of posted messages and of compose requests.
    std::uint32_t MessageEventType() const { return messageEvent_; }
    std::uint32_t ComposeEventType() const { return messageEvent_ + 1; }

    // Any thread: asks the main loop to compose a frame. A request made while an earlier one
    // is still queued is merged into it.
    void RequestCompose();
    // Main loop: the queued compose request was taken; the next request queues a new one.
    void ComposeTaken();

    // ShellWindow.
    void SetTimer(std::uint32_t id, std::uint32_t periodMs) override;
    void KillTimer(std::uint32_t id) override;
    Rect GetWindowRect() override;
    Point ScreenToClient(Point screen) override;
    void MoveWindowTo(std::int32_t x, std::int32_t y) override;
    void EnterFullScreen() override;
    void LeaveFullScreen(const Rect& rect) override;
    void SetKeepAwake(bool awake) override;
    void ShowCursor(bool show) override;
    // Queues WM_QUIT with the exit code in wparam.
    void PostQuit(int exitCode) override;

    // MessageTarget: queues the message for the main loop; false when SDL's queue refuses it.
    bool PostMessage(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;

private:
    MainWindow(SDL_Window* window, WindowStyle style, std::uint32_t messageEvent);

    SDL_Window* window_;
    WindowStyle style_;
    std::uint32_t messageEvent_;
    std::uint32_t windowId_;
    WindowTimers timers_;
    std::atomic<bool> composeQueued_{false};
};

}  // namespace velvica::player
