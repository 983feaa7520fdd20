// The main window on a private Xvfb: the styles of "view" and "topmost", full screen and back
// to the same rectangle, moving, screen to client coordinates, the cursor, the screen saver,
// and messages posted from another thread.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "player/shell/sdl_main_window.h"
#include "player/shell/window_messages.h"
#include "tests/media/xvfb_server.h"
#include "tests/platform/test_support.h"

namespace velvica::player {
namespace {

// Checks MainWindow against a real X server by asking SDL what state the window is in, not just
// the object itself. The suite starts one shared server, and for each test SetUp points DISPLAY
// and SDL_VIDEODRIVER at it before the test body creates its window, since SDL picks its driver
// from them. The window is a local of the body, so it is destroyed while the fixture's environment
// overrides still stand. The last test stands outside the fixture because it needs a display that
// cannot be reached.
class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without Xvfb server_ stays null, which SetUp turns into a skip of each test instead of a
        // failure.
        if (const std::optional<std::string> xvfb = test::XvfbServer::Find()) {
            server_ = std::make_unique<test::XvfbServer>(*xvfb);
        }
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        if (!server_) {
            GTEST_SKIP()
                << "Xvfb is not installed (Debian package xvfb); scripts/setup installs it";
        }
        // Set only after the check for the server, which is why both overrides are optional
        // members; a skipped test leaves the environment alone.
        display_.emplace("DISPLAY", server_->display());
        driver_.emplace("SDL_VIDEODRIVER", "x11");
    }

    std::unique_ptr<MainWindow> Create(const WindowStyle& style) {
        std::string error;
        std::unique_ptr<MainWindow> window = MainWindow::Create(style, error);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method returns a
        // pointer. The tests therefore check for null themselves before they use the window.
        EXPECT_NE(window, nullptr) << error;
        return window;
    }

    static std::unique_ptr<test::XvfbServer> server_;
    std::optional<velvica::testing::ScopedEnv> display_;
    std::optional<velvica::testing::ScopedEnv> driver_;
};

std::unique_ptr<test::XvfbServer> MainWindowTest::server_;

bool HasFlag(MainWindow& window, std::uint32_t flag) {
    return (SDL_GetWindowFlags(window.Handle()) & flag) != 0;
}

// One row of the style table: view and topmost are the settings that go in, borderless and onTop
// what must come out.
struct StyleCase {
    std::uint16_t view;
    bool topmost;
    bool borderless;
    bool onTop;
};

TEST_F(MainWindowTest, StylesFollowViewAndTopmost) {
    // View 1 alone removes the border, views 2 and 3 put the window on top, and topmost adds on
    // top to whatever the view gives: {1, true} yields both. View 7 stands for an unknown value
    // and must act like 0.
    const StyleCase cases[] = {
        {0, false, false, false}, {1, false, true, false}, {2, false, false, true},
        {3, false, false, true},  {0, true, false, true},  {1, true, true, true},
        {7, false, false, false},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE("view " + std::to_string(c.view) + (c.topmost ? ", topmost" : ""));
        config::PlayerSettings settings;
        settings.view = c.view;
        settings.topmost = c.topmost;
        const WindowStyle style = WindowStyle::FromSettings(settings);
        // The mapping is checked apart from the window, so a failure here points at FromSettings
        // and one further down at Create.
        EXPECT_EQ(style, (WindowStyle{c.borderless, c.onTop}));

        const std::unique_ptr<MainWindow> window = Create(style);
        ASSERT_NE(window, nullptr);
        EXPECT_STREQ(SDL_GetWindowTitle(window->Handle()), "Velvica");
        EXPECT_EQ(window->ClientWidth(), 724);
        EXPECT_EQ(window->ClientHeight(), 600);
        EXPECT_TRUE(HasFlag(*window, SDL_WINDOW_RESIZABLE));
        EXPECT_TRUE(HasFlag(*window, SDL_WINDOW_SHOWN));
        EXPECT_EQ(HasFlag(*window, SDL_WINDOW_BORDERLESS), c.borderless);
        EXPECT_EQ(HasFlag(*window, SDL_WINDOW_ALWAYS_ON_TOP), c.onTop);
        EXPECT_FALSE(window->IsFullScreen());
    }
}

TEST_F(MainWindowTest, FullScreenAndBackRestoresTheRectangleAndStyle) {
    for (const WindowStyle& style :
         {WindowStyle{false, false}, WindowStyle{true, false}, WindowStyle{false, true}}) {
        SCOPED_TRACE(std::string(style.borderless ? "borderless" : "framed") +
                     (style.onTop ? ", on top" : ""));
        const std::unique_ptr<MainWindow> window = Create(style);
        ASSERT_NE(window, nullptr);
        window->MoveWindowTo(40, 30);
        const Rect saved = window->GetWindowRect();
        // With the corner at 40, 30 and a size of 724 by 600 the rectangle is 40, 30, 764, 630:
        // right and bottom are edges, not a size.
        EXPECT_EQ(saved, (Rect{40, 30, 40 + 724, 30 + 600}));

        // The second round shows that leaving full screen left nothing behind that would upset the
        // next change or shift the rectangle.
        for (int round = 0; round < 2; ++round) {
            window->EnterFullScreen();
            EXPECT_TRUE(window->IsFullScreen());
            // Full screen is on top whatever the style says, so leaving it has to bring back the
            // style's own flag, checked below.
            EXPECT_TRUE(HasFlag(*window, SDL_WINDOW_ALWAYS_ON_TOP));

            window->LeaveFullScreen(saved);
            EXPECT_FALSE(window->IsFullScreen());
            EXPECT_EQ(window->GetWindowRect(), saved);
            EXPECT_EQ(HasFlag(*window, SDL_WINDOW_BORDERLESS), style.borderless);
            EXPECT_EQ(HasFlag(*window, SDL_WINDOW_ALWAYS_ON_TOP), style.onTop);
        }
    }
}

TEST_F(MainWindowTest, MovesAndConvertsScreenToClientCoordinates) {
    const std::unique_ptr<MainWindow> window = Create(WindowStyle{true, false});
    ASSERT_NE(window, nullptr);
    window->MoveWindowTo(120, 80);
    EXPECT_EQ(window->ClientOrigin(), (Point{120, 80}));
    // The client origin is subtracted: 130 - 120 = 10 and 95 - 80 = 15. The next point lies left
    // of and above the window, and its negative result must not be clamped to 0.
    EXPECT_EQ(window->ScreenToClient(Point{130, 95}), (Point{10, 15}));
    EXPECT_EQ(window->ScreenToClient(Point{100, 60}), (Point{-20, -20}));
    // A drag step as the mouse table makes it: the size stays.
    window->MoveWindowTo(150, 90);
    EXPECT_EQ(window->GetWindowRect(), (Rect{150, 90, 150 + 724, 90 + 600}));
}

TEST_F(MainWindowTest, CursorAndScreenSaver) {
    const std::unique_ptr<MainWindow> window = Create(WindowStyle{});
    ASSERT_NE(window, nullptr);
    // The screen saver may run while the player is windowed.
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
    for (int round = 0; round < 2; ++round) {
        window->SetKeepAwake(true);
        window->ShowCursor(false);
        EXPECT_FALSE(SDL_IsScreenSaverEnabled());
        // SDL_QUERY reads the cursor state without changing it.
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
        window->SetKeepAwake(false);
        window->ShowCursor(true);
        EXPECT_TRUE(SDL_IsScreenSaverEnabled());
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    }
}

TEST_F(MainWindowTest, MessagesPostedFromAnotherThreadWakeAWaitingThread) {
    const std::unique_ptr<MainWindow> window = Create(WindowStyle{});
    ASSERT_NE(window, nullptr);
    SDL_Event event;
    // Drops what creating the window queued, so the wait below starts on an empty queue.
    while (SDL_PollEvent(&event) == 1) {
    }
    // The delay gives this thread time to be blocked in SDL_WaitEventTimeout before the message
    // comes, so the post has to wake it.
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(window->PostMessage(WM_RECORDING_ENDED, 3, -1));
        window->PostQuit(18);
    });
    bool posted = false;
    bool quit = false;
    // Bounded twice, by 1000 events and by 5 seconds for each wait, so a lost message fails the
    // test instead of hanging it. The checks inside are EXPECTs: returning early would destroy a
    // thread that was not joined and end the process.
    for (int i = 0; i < 1000 && !quit; ++i) {
        if (SDL_WaitEventTimeout(&event, 5000) != 1) {
            break;
        }
        if (event.type != window->MessageEventType()) {
            continue;
        }
        // The messages must arrive in the order they were posted, the ordinary one first and then
        // the quit message. The message number travels in code, wparam in data1 and lparam in
        // data2, and the -1 shows that the sign survives the trip through a pointer.
        if (!posted) {
            EXPECT_EQ(event.user.code, static_cast<Sint32>(WM_RECORDING_ENDED));
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(event.user.data1), 3u);
            EXPECT_EQ(reinterpret_cast<std::intptr_t>(event.user.data2), -1);
            posted = true;
        } else {
            EXPECT_EQ(event.user.code, static_cast<Sint32>(WM_QUIT));
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(event.user.data1), 18u);
            quit = true;
        }
    }
    poster.join();
    EXPECT_TRUE(posted);
    EXPECT_TRUE(quit);
}

TEST_F(MainWindowTest, ComposeRequestsMergeUntilTaken) {
    const std::unique_ptr<MainWindow> window = Create(WindowStyle{});
    ASSERT_NE(window, nullptr);
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1) {
    }
    auto queued = [&] {
        // With no buffer and SDL_PEEKEVENT, SDL just counts the matching events and leaves them
        // queued.
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, window->ComposeEventType(),
                              window->ComposeEventType());
    };
    std::thread presenter([&] {
        for (int i = 0; i < 5; ++i) {
            window->RequestCompose();
        }
    });
    // Joined before counting, so all five requests have been made and a count of 1 means they were
    // merged.
    presenter.join();
    EXPECT_EQ(queued(), 1);
    // Taken: the next request queues again.
    SDL_FlushEvent(window->ComposeEventType());
    window->ComposeTaken();
    window->RequestCompose();
    // The old event was flushed, so the one counted here comes from the new request.
    EXPECT_EQ(queued(), 1);
}

TEST(MainWindowWithoutDisplay, CreationFailsWithAReason) {
    velvica::testing::ScopedEnv display("DISPLAY", ":9999");
    // Wayland is blocked too, or SDL's own choice could find a running Wayland desktop and open a
    // window there.
    velvica::testing::ScopedEnv wayland("WAYLAND_DISPLAY", "velvica-test-no-such-display");
    // Asked for by name, and found by SDL itself (which then falls back to drawing into
    // memory, where nobody would see the player).
    for (const std::optional<std::string>& driver :
         {std::optional<std::string>("x11"), std::optional<std::string>()}) {
        SCOPED_TRACE(driver.value_or("(SDL's choice)"));
        velvica::testing::ScopedEnv videoDriver("SDL_VIDEODRIVER", driver);
        std::string error;
        EXPECT_EQ(MainWindow::Create(WindowStyle{}, error), nullptr);
        // The caller learns why creation failed from this text alone, so it must be filled along
        // with the null result.
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace velvica::player
