// Shared pieces of the display tests: where the artwork and the goldens are, a synthetic
// 720 x 576 test card, a display drawing offscreen with the checked-in artwork, and a player
// state filled with the texts of a tuned channel.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/display/display.h"
#include "player/shell/player_state.h"

namespace velvica::player::display::testing {

// The source tree (VELVICA_SOURCE_DIR, or relative to tests/display when run by hand).
std::string SourcePath(const std::string& relative);

// A 720 x 576 picture in I420.
struct YuvPicture {
    std::int32_t width = 720;
    std::int32_t height = 576;
    std::vector<std::uint8_t> y;
    std::vector<std::uint8_t> u;
    std::vector<std::uint8_t> v;
    VideoFrameView View() const;
};
// Converts 720 x 576 ARGB pixels (row by row) to I420 with BT.601 limited range.
YuvPicture ToYuvPicture(const std::vector<std::uint32_t>& argb);

// A test card: grey steps, colour bars, a grid, corner marks at the edges (overscan shows as
// cut marks) and a circle that is round when the picture is shown 16:9.
YuvPicture MakeTestCard();
// A landscape at dusk for the screenshots, 16:9 in 720 x 576 like a broadcast picture.
YuvPicture MakeScenicPicture();

// A DVB subtitle picture (768 x 576, blue, green, red, alpha): a white line of "text" blocks
// with a black outline, low in the 720-pixel display.
std::vector<std::uint8_t> MakeSubtitlePicture();

// The state of a tuned channel with every overlay up: a long channel and group name (with
// characters beyond ASCII), the clock, stream texts, ten list lines, volume, labels and the
// recording text. The video fields are set for a 720 x 576 picture.
void FillTelevisionState(DisplayState& state);

// A player state with a display drawing offscreen with the checked-in artwork.
class OffscreenDisplay {
public:
    OffscreenDisplay(std::int32_t width, std::int32_t height, std::int32_t osdfactor = 100);
    ~OffscreenDisplay();

    PlayerState& State() { return state_; }
    Display& Get() { return *display_; }
    SDL_Surface* Surface() { return display_->OffscreenSurface(); }
    bool Ready() const { return display_->HasDevice(); }

    // Hands the test card (or `picture`) over as the presenter would and marks the video as
    // presenting.
    void ShowTestCard();
    void ShowPicture(const YuvPicture& picture);
    // Composes one frame.
    void Render() { display_->RenderFrame(); }

private:
    PlayerState state_;
    std::unique_ptr<Display> display_;
    YuvPicture card_;
};

// The ARGB pixel at (x, y) of a 32-bit surface.
std::uint32_t PixelAt(const SDL_Surface* surface, int x, int y);

}  // namespace velvica::player::display::testing
