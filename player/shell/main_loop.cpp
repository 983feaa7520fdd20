// The main loop: one event per pass, the window timers, idle frames and compose requests.

#include "player/shell/main_loop.h"

#include <algorithm>

#include "player/shell/window_messages.h"

namespace velvica::player {

MainLoop::MainLoop(MainWindow& window, PlayerState& state, ShellDisplay& display,
                   LoopHandler& handler)
    : window_(window),
      state_(state),
      display_(display),
      handler_(handler),
      translator_(window.MessageEventType()) {}

int MainLoop::Run() {
    std::optional<SDL_Event> pending;
    Clock::time_point nextIdleFrame = Clock::now();
    while (!handler_.ExitRequested()) {
        // One event per pass: the one the last wait brought, or whatever is queued.
        SDL_Event event;
        bool taken = false;
        if (pending) {
            event = *pending;
            pending.reset();
            taken = true;
        } else {
            taken = SDL_PollEvent(&event) == 1;
        }
        if (taken && !HandleEvent(event)) {
            return 0;
        }

        // The timers whose time has come, earliest first; each handler may set or kill others.
        const Clock::time_point now = Clock::now();
        while (const std::optional<std::uint32_t> id = window_.Timers().TakeExpired(now)) {
            if (handler_.ExitRequested()) {
                return 0;
            }
            handler_.WindowProcedure(WM_TIMER, *id, 0);
        }

        // While no video is presented the loop draws the display itself.
        std::optional<Clock::time_point> deadline = window_.Timers().NextDeadline();
        if (handler_.IdleRendering() && !PresenterActive()) {
            const Clock::time_point start = Clock::now();
            if (start >= nextIdleFrame) {
                Compose();
                nextIdleFrame = start + kIdleFramePeriod;
            }
            deadline = deadline ? std::min(*deadline, nextIdleFrame) : nextIdleFrame;
        }
        if (handler_.ExitRequested()) {
            return 0;
        }
        pending = WaitForEvent(deadline);
    }
    return 0;
}

bool MainLoop::HandleEvent(const SDL_Event& event) {
    if (event.type == window_.ComposeEventType()) {
        window_.ComposeTaken();
        if (handler_.IdleRendering()) {
            Compose();
        }
        return true;
    }
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED &&
        handler_.IdleRendering()) {
        // Paused video is not drawn again by the presenter.
        Compose();
        return true;
    }
    const TranslationContext context{window_.ClientOrigin(),
                                     static_cast<std::uint16_t>(SDL_GetModState())};
    const std::optional<WindowMessage> message = translator_.Translate(event, context);
    if (!message) {
        return true;
    }
    if (message->message == WM_QUIT) {
        return false;
    }
    handler_.WindowProcedure(message->message, message->wparam, message->lparam);
    return true;
}

bool MainLoop::PresenterActive() {
    return state_.WithDisplay([](DisplayState& display) { return display.presenterActive; });
}

void MainLoop::Compose() {
    Mutex& renderMutex = state_.RenderMutex();
    const bool owned = renderMutex.Wait(kRenderMutexWaitMs) == WAIT_OBJECT_0;
    display_.RenderFrame();
    if (owned) {
        renderMutex.Release();
    }
    ++framesComposed_;
}

std::optional<SDL_Event> MainLoop::WaitForEvent(std::optional<Clock::time_point> deadline) {
    Clock::duration wait = kLongestWait;
    if (deadline) {
        wait = std::clamp<Clock::duration>(*deadline - Clock::now(), Clock::duration::zero(),
                                           kLongestWait);
    }
    // Rounded up, so that the wait does not end just before the deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    if (ms <= 0) {
        return std::nullopt;
    }
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(ms)) == 1) {
        return event;
    }
    return std::nullopt;
}

}  // namespace velvica::player
