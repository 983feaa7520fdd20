// The shell's display control over the player's display.

#include "player/shell/display_control.h"

namespace velvica::player {

bool DisplayControl::InitDisplay(std::int32_t width, std::int32_t height, bool resume) {
    const bool created = display_.InitDisplay(window_, width, height, resume);
    // SDL's renderers take textures of any size (they pad internally where the hardware
    // cannot), so the presenter never needs power-of-two surfaces.
    graph_.SetDisplay(&display_, false);
    return created;
}

void DisplayControl::LayoutDisplay(std::int32_t width, std::int32_t height) {
    display_.LayoutDisplay(width, height);
}

void DisplayControl::ReleaseDisplay() {
    display_.ReleaseDisplay();
}

void DisplayControl::RenderFrame() {
    display_.RenderFrame();
}

}  // namespace velvica::player
