#pragma once
// What the end-to-end test reads from screenshots of the player's window: whether the picture
// changes between two shots, which of the two test channels is on screen, and whether the
// main menu or the help page is showing. Areas are given as fractions of the window, so the
// checks do not depend on its exact size.

#include <string>

#include "tests/player_e2e/x_client.h"

namespace velvica::testing {

// A rectangle in fractions of the window's width and height.
struct Area {
    double left = 0;
    double top = 0;
    double right = 1;
    double bottom = 1;
};

// The share of the area's pixels that differ by more than `threshold` in some colour channel.
// Screenshots of different sizes differ everywhere (1.0).
double ChangedShare(const Screenshot& a, const Screenshot& b, const Area& area, int threshold = 48);

// The two test channels' pictures, told apart by the bar at the picture's left edge: ffmpeg's
// `testsrc2` pattern (channel 1) starts with a fully saturated red bar, the SMPTE colour bars
// (channel 2) with a 75 % grey one.
enum class TestPicture { kRedFirstBar, kGreyFirstBar, kNeither };
TestPicture ClassifyPicture(const Screenshot& shot);
std::string ToString(TestPicture picture);

// The help page: yellow text on dark blue; no video.
bool LooksLikeHelpPage(const Screenshot& shot);

// Where the main menu shows the live preview of the playing channel (bottom right).
Area MenuPreviewArea();
// The share of pixels outside the preview area that differ between two shots of the menu.
double MenuDifference(const Screenshot& a, const Screenshot& b);
// A drawn page rather than an empty window: many different colours, a blue background.
bool LooksLikeMenu(const Screenshot& shot);

}  // namespace velvica::testing
