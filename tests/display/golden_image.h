// Comparison of drawn pages with the golden pictures in tests/display/golden/.
#pragma once

#include <SDL.h>

#include <string>

namespace velvica::player::display::testing {

struct GoldenResult {
    bool matched = false;
    std::string message;  // why not, and where the drawn picture was written
};

// Two pixels match when no channel differs by more than this.
inline constexpr int kChannelTolerance = 24;
// A page matches when at most this share of its pixels differ.
inline constexpr double kDifferingShare = 0.002;

// Compares `surface` with golden/NAME.png. With VELVICA_UPDATE_GOLDEN=1 in the environment the
// golden picture is (re)written instead and the comparison passes. On a mismatch the drawn
// picture is written next to the test program as NAME.actual.png.
GoldenResult CompareWithGolden(SDL_Surface* surface, const std::string& name);

}  // namespace velvica::player::display::testing
