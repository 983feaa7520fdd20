#pragma once

// The player's artwork, drawn from code so that it can be made again at any time: the main-menu
// background, the "TV" and "Exit" icons, the menu selection bar, the channel list's background
// and highlight, the volume segments and the help page's panel.

#include <cstdint>
#include <string_view>
#include <vector>

#include "tools/texture_generator/canvas.h"

namespace velvica::artwork {

struct Picture {
    std::string_view fileName;  // in textures/
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;  // straight alpha, row by row
};

// Every picture, in a fixed order.
std::vector<Picture> DrawAllArtwork();

// The pictures one by one.
Canvas DrawBackground();      // 1024 x 1024, stretched over the window behind the main menu
Canvas DrawTvIcon();          // 256 x 256
Canvas DrawExitIcon();        // 256 x 256
Canvas DrawMenuBar();         // 1024 x 76, the selection bar behind "TV" or "Exit"
Canvas DrawListBackground();  // 32 x 32, stretched behind the channel list
Canvas DrawListHighlight();   // 32 x 32, tinted with the selection colour
Canvas DrawVolumeOn();        // 8 x 32
Canvas DrawVolumeOff();       // 8 x 32
Canvas DrawHelpPanel();       // 512 x 512, stretched over the help page

}  // namespace velvica::artwork
