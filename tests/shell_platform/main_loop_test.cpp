// The main loop on SDL's dummy video driver (no display needed): messages posted from another
// thread and window timers reach the window procedure, the quit message and an exit request
// end the loop, closing the window destroys it, idle frames are drawn only while no video is
// presented and at most about sixty a second, and compose requests are merged and drawn even
// when the render mutex stays taken.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync/event.h"
#include "player/shell/main_loop.h"
#include "player/shell/window_messages.h"
#include "tests/platform/test_support.h"

namespace velvica::player {
namespace {

class CountingDisplay final : public ShellDisplay {
public:
    bool InitDisplay(std::int32_t, std::int32_t, bool) override { return true; }
    void LayoutDisplay(std::int32_t, std::int32_t) override {}
    void ReleaseDisplay() override {}
    void RenderFrame() override { ++frames; }

    int frames = 0;
};

// A window procedure that records what it gets and lets each test react.
class RecordingHandler final : public LoopHandler {
public:
    std::intptr_t WindowProcedure(std::uint32_t message, std::uintptr_t wparam,
                                  std::intptr_t lparam) override {
        messages.push_back(WindowMessage{message, wparam, lparam});
        if (react) {
            react(messages.back());
        }
        return 0;
    }
    bool ExitRequested() override { return exit; }
    bool IdleRendering() override { return idle; }

    std::vector<WindowMessage> messages;
    std::function<void(const WindowMessage&)> react;
    bool exit = false;
    bool idle = true;
};

class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        window_ = MainWindow::Create(WindowStyle{}, error);
        ASSERT_NE(window_, nullptr) << error;
    }

    void SetPresenterActive(bool active) {
        state_.WithDisplay([&](DisplayState& d) { d.presenterActive = active; });
    }

    int Run() {
        MainLoop loop(*window_, state_, display_, handler_);
        return loop.Run();
    }

    std::size_t Count(std::uint32_t message, std::uintptr_t wparam) const {
        std::size_t count = 0;
        for (const WindowMessage& m : handler_.messages) {
            count += m.message == message && m.wparam == wparam ? 1 : 0;
        }
        return count;
    }

    velvica::testing::ScopedEnv driver_{"SDL_VIDEODRIVER", "dummy"};
    std::unique_ptr<MainWindow> window_;
    PlayerState state_;
    CountingDisplay display_;
    RecordingHandler handler_;
};

TEST_F(MainLoopTest, PostedMessagesAndTimersReachTheWindowProcedure) {
    SetPresenterActive(true);  // no idle frames in this test
    window_->SetTimer(kTimerClock, 20);
    std::thread graph([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        window_->PostMessage(WM_GRAPHNOTIFY, 0, 0);
    });
    handler_.react = [this](const WindowMessage& m) {
        if (m.message == WM_GRAPHNOTIFY) {
            // One more clock tick after the notification, then stop.
            window_->SetTimer(kTimerTune, 30);
        } else if (m.message == WM_TIMER && m.wparam == kTimerTune) {
            window_->KillTimer(kTimerTune);
            handler_.exit = true;
        }
    };
    EXPECT_EQ(Run(), 0);
    graph.join();
    EXPECT_EQ(Count(WM_GRAPHNOTIFY, 0), 1u);
    EXPECT_EQ(Count(WM_TIMER, kTimerTune), 1u);
    EXPECT_GE(Count(WM_TIMER, kTimerClock), 2u);
    EXPECT_EQ(display_.frames, 0);
}

TEST_F(MainLoopTest, TheQuitMessageEndsTheLoopBeforeLaterMessages) {
    window_->PostMessage(WM_RECORDING_ENDED, 1, 0);
    window_->PostQuit(18);
    window_->PostMessage(WM_GRAPHNOTIFY, 0, 0);
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(handler_.messages.size(), 1u);
    EXPECT_EQ(handler_.messages[0], (WindowMessage{WM_RECORDING_ENDED, 1, 0}));
}

TEST_F(MainLoopTest, ClosingTheWindowDestroysItOnceAndTheExitEndsTheLoop) {
    handler_.react = [this](const WindowMessage& m) {
        if (m.message == WM_DESTROY) {
            handler_.exit = true;  // as ExitPlayer does
        }
    };
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = SDL_GetWindowID(window_->Handle());
    SDL_PushEvent(&close);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Count(WM_DESTROY, 0), 1u);
}

TEST_F(MainLoopTest, IdleFramesOnlyWhileNoVideoIsPresented) {
    // About 200 ms of idle drawing, then 200 ms with the presenter drawing.
    window_->SetTimer(kTimerLabels, 200);
    int idleFrames = 0;
    const auto start = std::chrono::steady_clock::now();
    auto idleEnd = start;
    handler_.react = [&](const WindowMessage& m) {
        if (m.message != WM_TIMER) {
            return;
        }
        if (idleFrames == 0) {
            idleFrames = display_.frames;
            idleEnd = std::chrono::steady_clock::now();
            SetPresenterActive(true);
        } else {
            handler_.exit = true;
        }
    };
    EXPECT_EQ(Run(), 0);
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(idleEnd - start).count();
    EXPECT_GT(idleFrames, 0);
    // One frame per 16 ms at most (the first one at once).
    EXPECT_LE(idleFrames, elapsedMs / 16 + 1);
    EXPECT_EQ(display_.frames, idleFrames);
}

TEST_F(MainLoopTest, NoFramesWhileIdleRenderingIsOff) {
    handler_.idle = false;  // suspended: no display
    window_->SetTimer(kTimerLabels, 50);
    window_->RequestCompose();
    handler_.react = [this](const WindowMessage& m) { handler_.exit = m.message == WM_TIMER; };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(display_.frames, 0);
}

TEST_F(MainLoopTest, ComposeRequestsAreMergedAndDrawnAtOnce) {
    SetPresenterActive(true);
    std::thread presenter([this] {
        for (int i = 0; i < 5; ++i) {
            window_->RequestCompose();
        }
        window_->PostQuit(18);
    });
    presenter.join();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(display_.frames, 1);

    // Once taken, the next request is drawn again.
    window_->RequestCompose();
    window_->PostQuit(18);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(display_.frames, 2);
}

TEST_F(MainLoopTest, AFrameIsDrawnEvenWhenTheRenderMutexStaysTaken) {
    SetPresenterActive(true);
    Event taken(EventReset::Manual);
    Event release(EventReset::Manual);
    std::thread holder([&] {
        state_.RenderMutex().Wait(INFINITE);
        taken.Set();
        release.Wait(INFINITE);
        state_.RenderMutex().Release();
    });
    taken.Wait(INFINITE);
    window_->RequestCompose();
    window_->PostQuit(18);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(display_.frames, 1);
    release.Set();
    holder.join();
}

}  // namespace
}  // namespace velvica::player
