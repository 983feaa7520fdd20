#pragma once

// DVB subtitle segments (ETSI EN 300 743) and the PES payload of a display set: data
// identifier 0x20, stream id 0x00, the segments, the end marker 0xFF.

#include <cstdint>
#include <vector>

#include "tools/dvbsub_encoder/pixel_coder.h"

namespace velvica::dvbsub_encoder {

inline constexpr std::uint8_t kPageCompositionSegment = 0x10;
inline constexpr std::uint8_t kRegionCompositionSegment = 0x11;
inline constexpr std::uint8_t kClutDefinitionSegment = 0x12;
inline constexpr std::uint8_t kObjectDataSegment = 0x13;
inline constexpr std::uint8_t kEndOfDisplaySetSegment = 0x80;

// page_state values.
inline constexpr std::uint8_t kPageNormalCase = 0;
inline constexpr std::uint8_t kPageAcquisitionPoint = 1;
inline constexpr std::uint8_t kPageModeChange = 2;

// region_depth and region_level_of_compatibility codes.
inline constexpr std::uint8_t kRegionDepth2Bit = 1;
inline constexpr std::uint8_t kRegionDepth4Bit = 2;
inline constexpr std::uint8_t kRegionDepth8Bit = 3;

// CLUT entry flags.
inline constexpr std::uint8_t kClutFlag2Bit = 0x80;
inline constexpr std::uint8_t kClutFlag4Bit = 0x40;
inline constexpr std::uint8_t kClutFlag8Bit = 0x20;

struct PageRegion {
    std::uint8_t region_id = 0;
    std::uint16_t horizontal_address = 0;
    std::uint16_t vertical_address = 0;
};

struct PageComposition {
    std::uint8_t page_time_out = 0;
    std::uint8_t page_version = 0;
    std::uint8_t page_state = kPageNormalCase;
    std::vector<PageRegion> regions;
};

struct RegionObject {
    std::uint16_t object_id = 0;
    std::uint8_t object_type = 0;  // 0 basic bitmap; 1 and 2 carry two pixel codes more
    std::uint16_t horizontal_position = 0;
    std::uint16_t vertical_position = 0;
    std::uint8_t foreground_code = 0;
    std::uint8_t background_code = 0;
};

struct RegionComposition {
    std::uint8_t region_id = 0;
    std::uint8_t region_version = 0;
    bool fill = false;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t level_of_compatibility = kRegionDepth4Bit;
    std::uint8_t depth = kRegionDepth4Bit;
    std::uint8_t clut_id = 0;
    std::uint8_t pixel_code_8bit = 0;
    std::uint8_t pixel_code_4bit = 0;
    std::uint8_t pixel_code_2bit = 0;
    std::vector<RegionObject> objects;
};

struct ClutEntry {
    std::uint8_t entry_id = 0;
    std::uint8_t flags = 0;  // kClutFlag2Bit | kClutFlag4Bit | kClutFlag8Bit
    bool full_range = true;
    // Full range: 8 bits each. Reduced: Y keeps its top 6 bits, Cr and Cb their top 4 bits,
    // T its top 2 bits.
    std::uint8_t y = 0;
    std::uint8_t cr = 0;
    std::uint8_t cb = 0;
    std::uint8_t t = 0;
};

struct ClutDefinition {
    std::uint8_t clut_id = 0;
    std::uint8_t clut_version = 0;
    std::vector<ClutEntry> entries;
};

struct ObjectData {
    std::uint16_t object_id = 0;
    std::uint8_t object_version = 0;
    std::uint8_t coding_method = 0;  // 0 pixel-coded
    Bytes top_field;
    Bytes bottom_field;  // empty: the decoder uses the top field for both
};

// The data bytes of each segment, after its 6-byte header.
Bytes PageCompositionData(const PageComposition& page);
Bytes RegionCompositionData(const RegionComposition& region);
Bytes ClutDefinitionData(const ClutDefinition& clut);
Bytes ObjectDataData(const ObjectData& object);

// Appends sync byte, segment_type, page_id, segment_length and the data.
void AppendSegment(Bytes& out, std::uint8_t segment_type, std::uint16_t page_id, const Bytes& data);

// The PES payload framing around segments.
Bytes BeginPayload();
void EndPayload(Bytes& payload);

// One display set in the usual order: page composition, region compositions, CLUT
// definitions, object data, end of display set, as a whole PES payload.
struct DisplaySet {
    std::uint16_t page_id = 1;
    PageComposition page;
    std::vector<RegionComposition> regions;
    std::vector<ClutDefinition> cluts;
    std::vector<ObjectData> objects;
};
Bytes DisplaySetPayload(const DisplaySet& set);

}  // namespace velvica::dvbsub_encoder
