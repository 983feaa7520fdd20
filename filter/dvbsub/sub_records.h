#pragma once

// The state that DVB subtitle segments define and that the decoder keeps between PES packets:
// the page with its region placements, the region slots with their object placements, and
// the CLUT slots with their colours already in the picture's pixel format.

#include <array>
#include <cstdint>

#include "filter/dvbsub/clut_colours.h"

namespace velvica::dvbsub {

inline constexpr int kMaxPageRegions = 16;
inline constexpr int kRegionSlots = 16;
inline constexpr int kMaxRegionObjects = 50;
inline constexpr int kClutSlots = 16;

// region_level_of_compatibility and region_depth codes.
inline constexpr std::uint8_t kDepth2Bit = 1;
inline constexpr std::uint8_t kDepth4Bit = 2;
inline constexpr std::uint8_t kDepth8Bit = 3;

// Where a region sits on the page, in display coordinates (720 x 576).
struct RegionPlacement {
    std::uint8_t region_id = 0;
    std::uint16_t horizontal_address = 0;
    std::uint16_t vertical_address = 0;
};

// What the last page composition said.
struct SubPage {
    std::uint8_t page_time_out = 0;  // seconds
    std::array<RegionPlacement, kMaxPageRegions> placements{};
    std::uint8_t placement_count = 0;
};

// Where an object sits in its region.
struct ObjectPlacement {
    std::uint16_t object_id = 0;
    std::uint16_t object_horizontal_position = 0;  // 12 bits
    std::uint16_t object_vertical_position = 0;    // 12 bits
};

struct SubRegion {
    bool in_use = false;
    std::uint8_t region_id = 0;
    bool region_fill_flag = false;
    std::uint16_t region_width = 0;
    std::uint16_t region_height = 0;
    std::uint8_t region_level_of_compatibility = 0;  // kDepth2Bit, kDepth4Bit, kDepth8Bit
    std::uint8_t region_depth = 0;                   // same coding
    std::uint8_t clut_id = 0;
    std::uint8_t region_8bit_pixel_code = 0;
    std::uint8_t region_4bit_pixel_code = 0;
    std::uint8_t region_2bit_pixel_code = 0;
    std::array<ObjectPlacement, kMaxRegionObjects> objects{};
    std::uint8_t object_count = 0;
};

struct SubClut {
    bool in_use = false;
    std::uint8_t clut_id = 0;
    std::uint16_t size = 0;  // entries in use: normally 4, 16 or 256
    ClutEntries entries{};
};

}  // namespace velvica::dvbsub
