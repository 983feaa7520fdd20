#pragma once

// The help page: the window-filling gradient, the help picture and the list of keys.

#include <string_view>

#include "player/display/frame_context.h"

namespace velvica::player::display {

// The list of keys, drawn as it stands (trailing spaces included).
inline constexpr std::string_view kHelpText =
    "\n"
    "ESC : Main Menu \n"
    "UP/DOWN, 0-9 : Channel change \n"
    "A : Aspect ratio \n"
    "X, Y : Zoom \n"
    "G/LEFT/RIGHT/MOUSE WHEEL : Group sorting \n"
    "+/- : Volume change \n"
    "O/MIDDLE BUTTON : Info\n"
    "F/DOUBLE CLICK: Toggle full screen\n"
    "PgUp, PgDown, Ins, Del : Subtitle position and size \n"
    "S : Next DVB subtitle \n"
    "F7 : Record F8 : Stop timer \n"
    "SPACE : Pause (TimeShift to RAM)\n"
    "\n"
    "Settings can be changed by editing \"settings.txt\"!";

// The page rectangle: 2.5 % of the window in from every edge.
Rect HelpPageRect(float windowWidth, float windowHeight);
// Where the help text goes: the page rectangle shrunk by 30 pixels on every side.
Rect HelpTextRect(float windowWidth, float windowHeight);

void DrawHelpPage(FrameContext& frame);

}  // namespace velvica::player::display
