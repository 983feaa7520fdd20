// The player's window on SDL2.

#include "player/shell/sdl_main_window.h"

#include <string_view>

#include "player/shell/window_messages.h"

namespace velvica::player {
namespace {

// SDL falls back to drawing into memory when it finds no desktop; a window nobody sees only
// counts when it was asked for by name (SDL_VIDEODRIVER, as tests do).
bool HasScreen() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) {
        return false;
    }
    const std::string_view name = driver;
    if (name != "offscreen" && name != "dummy") {
        return true;
    }
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    // The hint may be a comma-separated list of drivers, so the name is searched for within it
    // instead of compared with the whole.
    return asked != nullptr && std::string_view(asked).find(name) != std::string_view::npos;
}

}  // namespace

WindowStyle WindowStyle::FromSettings(const config::PlayerSettings& settings) {
    WindowStyle style;
    style.borderless = settings.view == 1;
    style.onTop = settings.topmost || settings.view == 2 || settings.view == 3;
    return style;
}

std::unique_ptr<MainWindow> MainWindow::Create(const WindowStyle& style, std::string& error) {
    // SDL keeps the screen saver off for as long as its video runs unless told otherwise; the
    // player holds it off only in full screen.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    // The driver is known only once video has started, so this test follows the initialisation.
    // From here on each failure has to shut the video subsystem down again before returning.
    if (!HasScreen()) {
        error = "no display to show a window on";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // Two consecutive event types are reserved: the first carries posted messages, and the second,
    // reached as messageEvent_ + 1, carries compose requests.
    const std::uint32_t messageEvent = SDL_RegisterEvents(2);
    if (messageEvent == static_cast<std::uint32_t>(-1)) {
        error = "no SDL event types left";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    std::uint32_t flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
    if (style.borderless) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    if (style.onTop) {
        flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    }
    SDL_Window* window = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          kInitialWidth, kInitialHeight, flags);
    if (window == nullptr) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // Keys are taken as key presses; nothing composes text.
    SDL_StopTextInput();
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<MainWindow>(new MainWindow(window, style, messageEvent));
}

// Takes over the window, which the destructor destroys. The window's id is stored here so that
// PostMessage and RequestCompose can fill in events on other threads without asking SDL about the
// window.
MainWindow::MainWindow(SDL_Window* window, WindowStyle style, std::uint32_t messageEvent)
    : window_(window),
      style_(style),
      messageEvent_(messageEvent),
      windowId_(SDL_GetWindowID(window)) {}

MainWindow::~MainWindow() {
    // SetKeepAwake may have left the screen saver off. The window goes next, and video last
    // because both calls need it.
    SDL_EnableScreenSaver();
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool MainWindow::IsFullScreen() const {
    // The desktop full-screen flag consists of two bits, one of them shared with exclusive full
    // screen, so the whole mask is compared; a plain non-zero test would accept either mode.
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
           SDL_WINDOW_FULLSCREEN_DESKTOP;
}

std::int32_t MainWindow::ClientWidth() const {
    int width = 0;
    SDL_GetWindowSize(window_, &width, nullptr);
    return width;
}

std::int32_t MainWindow::ClientHeight() const {
    int height = 0;
    SDL_GetWindowSize(window_, nullptr, &height);
    return height;
}

Point MainWindow::ClientOrigin() const {
    Point origin;
    SDL_GetWindowPosition(window_, &origin.x, &origin.y);
    return origin;
}

void MainWindow::RequestCompose() {
    // The exchange sets the flag and returns its old value in one atomic step, so of several
    // threads asking at once only one sees false and queues the event.
    if (composeQueued_.exchange(true)) {
        return;
    }
    SDL_Event event{};
    event.type = ComposeEventType();
    event.user.windowID = windowId_;
    if (SDL_PushEvent(&event) != 1) {
        // No event was queued, so nobody would call ComposeTaken; a flag left set would swallow
        // every later request.
        composeQueued_ = false;
    }
}

void MainWindow::ComposeTaken() {
    // When this runs before the frame is drawn, a notice that arrives during drawing queues
    // another frame and is not lost.
    composeQueued_ = false;
}

void MainWindow::SetTimer(std::uint32_t id, std::uint32_t periodMs) {
    timers_.Set(id, periodMs, WindowTimers::Clock::now());
}

void MainWindow::KillTimer(std::uint32_t id) {
    timers_.Kill(id);
}

Rect MainWindow::GetWindowRect() {
    const Point origin = ClientOrigin();
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    // Right and bottom lie just past the area: an origin of 100, 50 and a size of 724 x 600 give
    // 100, 50, 824, 650. LeaveFullScreen subtracts them again to recover the size.
    return Rect{origin.x, origin.y, origin.x + width, origin.y + height};
}

Point MainWindow::ScreenToClient(Point screen) {
    const Point origin = ClientOrigin();
    // With the origin at 100, 50 the screen point 110, 70 becomes 10, 20; points left of or above
    // the client area come out negative.
    return Point{screen.x - origin.x, screen.y - origin.y};
}

void MainWindow::MoveWindowTo(std::int32_t x, std::int32_t y) {
    SDL_SetWindowPosition(window_, x, y);
}

// The old rectangle is not saved here, so a caller that wants it back reads GetWindowRect first
// and later passes the result to LeaveFullScreen.
void MainWindow::EnterFullScreen() {
    SDL_SetWindowAlwaysOnTop(window_, SDL_TRUE);
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void MainWindow::LeaveFullScreen(const Rect& rect) {
    // Full screen is left first because SDL does not change the border of a window that is still
    // in full screen.
    SDL_SetWindowFullscreen(window_, 0);
    SDL_SetWindowBordered(window_, style_.borderless ? SDL_FALSE : SDL_TRUE);
    // EnterFullScreen raised the window above others whatever its style, so the style's own
    // setting is restored.
    SDL_SetWindowAlwaysOnTop(window_, style_.onTop ? SDL_TRUE : SDL_FALSE);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // An empty rectangle, such as a default Rect, keeps the current size; the position is still
    // applied.
    if (width > 0 && height > 0) {
        SDL_SetWindowSize(window_, width, height);
    }
    SDL_SetWindowPosition(window_, rect.left, rect.top);
}

void MainWindow::SetKeepAwake(bool awake) {
    if (awake) {
        SDL_DisableScreenSaver();
    } else {
        SDL_EnableScreenSaver();
    }
}

void MainWindow::ShowCursor(bool show) {
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void MainWindow::PostQuit(int exitCode) {
    PostMessage(WM_QUIT, static_cast<std::uintptr_t>(exitCode), 0);
}

bool MainWindow::PostMessage(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    SDL_Event event{};
    event.type = messageEvent_;
    event.user.windowID = windowId_;
    event.user.code = static_cast<Sint32>(message);
    // The two values travel as integers inside the pointer fields and point to nothing SDL would
    // free, so the receiver casts them back. SDL copies the event when it is pushed, which is why
    // a local variable is enough.
    event.user.data1 = reinterpret_cast<void*>(wparam);
    event.user.data2 = reinterpret_cast<void*>(lparam);
    return SDL_PushEvent(&event) == 1;
}

}  // namespace velvica::player
