#pragma once

// The main menu page: background, the icon of the selected entry, the selection bar, a small
// live preview of the playing video, the hint, the program title and the entries "TV" and
// "Exit".

#include <string_view>

#include "player/display/frame_context.h"

namespace velvica::player::display {

inline constexpr std::string_view kProgramTitle = "Velvica 0.17d TEST";
inline constexpr std::string_view kHelpHint = "F1 - help";

void DrawMainMenu(FrameContext& frame);

}  // namespace velvica::player::display
