#pragma once
// MainLoop: the player's main loop over SDL. Each pass takes at most one event and dispatches
// its message to the window procedure, then the window timers that have expired as WM_TIMER;
// while no video is presented it composes a frame itself about sixty times a second. Between
// passes it waits for the next event, the next timer or the next idle frame, whichever comes
// first, so an idle or playing player costs nothing while nothing happens. The presenter's
// frame-ready notice arrives as a compose request, and the frame is composed at once on this
// thread (SDL's renderer belongs to it) under the render mutex.

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "player/shell/event_translation.h"
#include "player/shell/player_state.h"
#include "player/shell/sdl_main_window.h"
#include "player/shell/shell_ports.h"

namespace velvica::player {

// What the loop drives: the window procedure and the two control flags.
class LoopHandler {
public:
    virtual std::intptr_t WindowProcedure(std::uint32_t message, std::uintptr_t wparam,
                                          std::intptr_t lparam) = 0;
    // Read under the control lock.
    virtual bool ExitRequested() = 0;
    virtual bool IdleRendering() = 0;

protected:
    ~LoopHandler() = default;
};

class MainLoop {
public:
    // One idle frame this often while no video is presented.
    static constexpr std::chrono::milliseconds kIdleFramePeriod{16};
    // The longest wait for the render mutex; the frame is drawn even when it times out.
    static constexpr std::uint32_t kRenderMutexWaitMs = 66;
    // The longest single wait for an event.
    static constexpr std::chrono::milliseconds kLongestWait{1000};

    // All references outlive the loop.
    MainLoop(MainWindow& window, PlayerState& state, ShellDisplay& display, LoopHandler& handler);

    // Runs until the quit message is taken or an exit is requested; returns 0.
    int Run();

    // Frames composed so far, idle and on request (for tests and diagnostics).
    std::uint64_t FramesComposed() const { return framesComposed_; }

private:
    using Clock = std::chrono::steady_clock;

    // False when the event was the quit message.
    bool HandleEvent(const SDL_Event& event);
    bool PresenterActive();
    void Compose();
    // The next event, waiting until `deadline` at most.
    std::optional<SDL_Event> WaitForEvent(std::optional<Clock::time_point> deadline);

    MainWindow& window_;
    PlayerState& state_;
    ShellDisplay& display_;
    LoopHandler& handler_;
    EventTranslator translator_;
    std::uint64_t framesComposed_ = 0;
};

}  // namespace velvica::player
