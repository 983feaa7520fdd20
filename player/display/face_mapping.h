#pragma once

// The display asks for its fonts by the face names of its original look ("Arial", "Tahoma",
// "Verdana", "Impact") and a weight. This maps each to installed families that look the part:
// Liberation Sans has Arial's metrics, DejaVu Sans is the Verdana-like humanist face, its
// condensed cut stands in for the narrower Tahoma, and its condensed bold for the heavy, narrow
// Impact. docs/architecture.md lists the table.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "player/display/font_lookup.h"

namespace velvica::player::display {

struct FaceMapping {
    std::string_view face;                     // the name the display asks for
    std::array<std::string_view, 3> families;  // installed families, in order of preference
    bool alwaysBold = false;                   // the face only exists in a heavy weight
};

// The table; an unknown face name gets the entry of "Arial".
const FaceMapping& MapFace(std::string_view face);

// Weights from 600 up are bold.
bool IsBoldWeight(int weight);

struct ResolvedFace {
    std::string file;
    std::string family;             // the family found, empty for the generic stand-in
    bool synthesizeBold = false;    // no bold face: embolden the regular one
    bool synthesizeItalic = false;  // no italic face: slant the upright one
};

// The font file for `face` at `weight`, italic or not: the first family of the mapping that
// fontconfig has, else any sans-serif face. Nothing only when no font is installed.
std::optional<ResolvedFace> ResolveFace(std::string_view face, int weight, bool italic);

}  // namespace velvica::player::display
