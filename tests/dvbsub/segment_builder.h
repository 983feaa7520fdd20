#pragma once

// Hand-made DVB subtitle payloads for the decoder tests, on top of the encoder's segment
// writer: single segments, field blocks of code strings, and a CLUT whose entry e is the grey
// (e, e, e).

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tools/dvbsub_encoder/pixel_coder.h"
#include "tools/dvbsub_encoder/segment_writer.h"

namespace velvica::dvbsub::testing {

using dvbsub_encoder::Bytes;

inline constexpr std::uint16_t kPage = 1;
inline constexpr std::uint16_t kAncillary = 2;

struct Segment {
    std::uint8_t type;
    Bytes data;
    std::uint16_t page = kPage;
};

// 0x20 0x00, the segments, 0xFF.
inline Bytes Payload(std::initializer_list<Segment> segments) {
    Bytes payload = dvbsub_encoder::BeginPayload();
    for (const Segment& segment : segments)
        dvbsub_encoder::AppendSegment(payload, segment.type, segment.page, segment.data);
    dvbsub_encoder::EndPayload(payload);
    return payload;
}

inline Segment Page(std::uint8_t time_out, std::vector<dvbsub_encoder::PageRegion> regions) {
    dvbsub_encoder::PageComposition page;
    page.page_time_out = time_out;
    page.regions = std::move(regions);
    return {dvbsub_encoder::kPageCompositionSegment, dvbsub_encoder::PageCompositionData(page)};
}

inline Segment Region(const dvbsub_encoder::RegionComposition& region) {
    return {dvbsub_encoder::kRegionCompositionSegment,
            dvbsub_encoder::RegionCompositionData(region)};
}

inline Segment Clut(const dvbsub_encoder::ClutDefinition& clut) {
    return {dvbsub_encoder::kClutDefinitionSegment, dvbsub_encoder::ClutDefinitionData(clut)};
}

inline Segment Object(const dvbsub_encoder::ObjectData& object) {
    return {dvbsub_encoder::kObjectDataSegment, dvbsub_encoder::ObjectDataData(object)};
}

inline Segment End(std::uint16_t page = kPage) {
    return {dvbsub_encoder::kEndOfDisplaySetSegment, {}, page};
}

// A region of `width` x `height` with one object `object_id` at (0, 0).
inline dvbsub_encoder::RegionComposition RegionWithObject(std::uint8_t region_id,
                                                          std::uint16_t width, std::uint16_t height,
                                                          std::uint8_t depth, std::uint8_t clut_id,
                                                          std::uint16_t object_id) {
    dvbsub_encoder::RegionComposition region;
    region.region_id = region_id;
    region.width = width;
    region.height = height;
    region.level_of_compatibility = depth;
    region.depth = depth;
    region.clut_id = clut_id;
    if (object_id != 0xFFFF)
        region.objects.push_back({object_id, 0, 0, 0, 0, 0});
    return region;
}

// Entries first..last (full range): entry e is Y = e, Cr = Cb = 128, T = 0, so that it shows
// as the opaque grey (e, e, e); entry 0 is transparent.
inline dvbsub_encoder::ClutDefinition GreyClut(std::uint8_t clut_id, int first, int last,
                                               std::uint8_t flags) {
    dvbsub_encoder::ClutDefinition clut;
    clut.clut_id = clut_id;
    for (int e = first; e <= last; ++e) {
        dvbsub_encoder::ClutEntry entry;
        entry.entry_id = static_cast<std::uint8_t>(e);
        entry.flags = flags;
        entry.y = static_cast<std::uint8_t>(e);
        entry.cr = 128;
        entry.cb = 128;
        clut.entries.push_back(entry);
    }
    return clut;
}

// Object data with the given field blocks.
inline dvbsub_encoder::ObjectData PixelObject(std::uint16_t object_id, Bytes top,
                                              Bytes bottom = {}) {
    dvbsub_encoder::ObjectData object;
    object.object_id = object_id;
    object.top_field = std::move(top);
    object.bottom_field = std::move(bottom);
    return object;
}

// A field block: the given map-table definition bytes, then each line's codes as a `bits`-bit
// code string and an end of object line.
inline Bytes Lines(int bits, const std::vector<std::vector<std::uint8_t>>& lines, Bytes maps = {}) {
    Bytes block = std::move(maps);
    for (const auto& line : lines) {
        dvbsub_encoder::AppendCodeString(block, line.data(), static_cast<int>(line.size()), bits);
        block.push_back(0xF0);
    }
    return block;
}

}  // namespace velvica::dvbsub::testing
