// The display on a real window: a private Xvfb, an SDL window of the player's size, the device
// created on it, the menu composed and presented, and a resize laid out anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "player/display/display.h"
#include "tests/display/display_test_support.h"
#include "tests/media/xvfb_server.h"

namespace velvica::player::display {
namespace {

// Sets an environment variable for the lifetime of the object and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

TEST(DisplayWindow, DrawsTheMenuIntoAWindowUnderXvfb) {
    const std::optional<std::string> xvfb = test::XvfbServer::Find();
    if (!xvfb) {
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb); scripts/setup installs it";
    }
    test::XvfbServer server(*xvfb);
    ScopedEnv display("DISPLAY", server.display());
    ScopedEnv videoDriver("SDL_VIDEODRIVER", "x11");
    // The software renderer keeps the window's pixels readable after presenting.
    ScopedEnv renderDriver("SDL_RENDER_DRIVER", "software");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("Velvica", SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, 724, 600, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        PlayerState state;
        DisplayOptions options;
        options.textureFolder = testing::SourcePath("textures/");
        Display display(state, options);
        ASSERT_TRUE(display.InitDisplay(window, 724, 600, false));
        EXPECT_EQ(display.GetDevice()->OutputWidth(), 724);
        EXPECT_EQ(display.Layout().menuLineHeight, 28);
        display.RenderFrame();

        std::vector<std::uint32_t> pixels(724 * 600);
        SDL_Rect all{0, 0, 724, 600};
        ASSERT_EQ(SDL_RenderReadPixels(display.GetDevice()->Renderer(), &all,
                                       SDL_PIXELFORMAT_ARGB8888, pixels.data(), 724 * 4),
                  0)
            << SDL_GetError();
        // The background covers the window; "TV" is drawn in its rectangle.
        std::size_t lit = 0;
        for (std::uint32_t p : pixels) {
            lit += (p & 0xFFFFFF) != 0 ? 1 : 0;
        }
        EXPECT_EQ(lit, pixels.size());

        SDL_SetWindowSize(window, 1024, 576);
        display.LayoutDisplay(1024, 576);
        EXPECT_EQ(display.Layout().windowWidth, 1024.0f);
        display.RenderFrame();
        display.ReleaseDisplay();
        EXPECT_FALSE(display.HasDevice());
        // A new device on the same window, as after resume from suspend.
        EXPECT_TRUE(display.InitDisplay(window, 1024, 576, true));
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace velvica::player::display
