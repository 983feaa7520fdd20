#include "tools/dvbsub_encoder/segment_writer.h"

#include <stdexcept>

namespace velvica::dvbsub_encoder {
namespace {

void PutU16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace

Bytes PageCompositionData(const PageComposition& page) {
    Bytes data;
    data.push_back(page.page_time_out);
    data.push_back(static_cast<std::uint8_t>(((page.page_version & 0x0F) << 4) |
                                             ((page.page_state & 0x03) << 2) | 0x03));
    for (const PageRegion& region : page.regions) {
        data.push_back(region.region_id);
        data.push_back(0xFF);
        PutU16(data, region.horizontal_address);
        PutU16(data, region.vertical_address);
    }
    return data;
}

Bytes RegionCompositionData(const RegionComposition& region) {
    Bytes data;
    data.push_back(region.region_id);
    data.push_back(static_cast<std::uint8_t>(((region.region_version & 0x0F) << 4) |
                                             (region.fill ? 0x08 : 0x00) | 0x07));
    PutU16(data, region.width);
    PutU16(data, region.height);
    data.push_back(static_cast<std::uint8_t>(((region.level_of_compatibility & 0x07) << 5) |
                                             ((region.depth & 0x07) << 2) | 0x03));
    data.push_back(region.clut_id);
    data.push_back(region.pixel_code_8bit);
    data.push_back(static_cast<std::uint8_t>(((region.pixel_code_4bit & 0x0F) << 4) |
                                             ((region.pixel_code_2bit & 0x03) << 2) | 0x03));
    for (const RegionObject& object : region.objects) {
        PutU16(data, object.object_id);
        PutU16(data, ((object.object_type & 0x03u) << 14) | (0x00u << 12) |
                         (object.horizontal_position & 0x0FFFu));
        PutU16(data, 0xF000u | (object.vertical_position & 0x0FFFu));
        if (object.object_type == 1 || object.object_type == 2) {
            data.push_back(object.foreground_code);
            data.push_back(object.background_code);
        }
    }
    return data;
}

Bytes ClutDefinitionData(const ClutDefinition& clut) {
    Bytes data;
    data.push_back(clut.clut_id);
    data.push_back(static_cast<std::uint8_t>(((clut.clut_version & 0x0F) << 4) | 0x0F));
    for (const ClutEntry& entry : clut.entries) {
        data.push_back(entry.entry_id);
        data.push_back(static_cast<std::uint8_t>((entry.flags & 0xE0) | 0x1E |
                                                 (entry.full_range ? 0x01 : 0x00)));
        if (entry.full_range) {
            data.insert(data.end(), {entry.y, entry.cr, entry.cb, entry.t});
        } else {
            const unsigned y = entry.y >> 2, cr = entry.cr >> 4, cb = entry.cb >> 4,
                           t = entry.t >> 6;
            data.push_back(static_cast<std::uint8_t>((y << 2) | (cr >> 2)));
            data.push_back(static_cast<std::uint8_t>(((cr & 0x03) << 6) | (cb << 2) | t));
        }
    }
    return data;
}

Bytes ObjectDataData(const ObjectData& object) {
    if (object.top_field.size() > 0xFFFF || object.bottom_field.size() > 0xFFFF)
        throw std::length_error("object field data longer than 65535 bytes");
    Bytes data;
    PutU16(data, object.object_id);
    data.push_back(static_cast<std::uint8_t>(((object.object_version & 0x0F) << 4) |
                                             ((object.coding_method & 0x03) << 2) | 0x01));
    PutU16(data, static_cast<unsigned>(object.top_field.size()));
    PutU16(data, static_cast<unsigned>(object.bottom_field.size()));
    data.insert(data.end(), object.top_field.begin(), object.top_field.end());
    data.insert(data.end(), object.bottom_field.begin(), object.bottom_field.end());
    // Stuffing keeps the segment a whole number of 16-bit words.
    if (data.size() % 2 != 0)
        data.push_back(0x00);
    return data;
}

void AppendSegment(Bytes& out, std::uint8_t segment_type, std::uint16_t page_id,
                   const Bytes& data) {
    if (data.size() > 0xFFFF)
        throw std::length_error("segment longer than 65535 bytes");
    out.push_back(0x0F);
    out.push_back(segment_type);
    PutU16(out, page_id);
    PutU16(out, static_cast<unsigned>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

Bytes BeginPayload() {
    return Bytes{0x20, 0x00};
}

void EndPayload(Bytes& payload) {
    payload.push_back(0xFF);
}

Bytes DisplaySetPayload(const DisplaySet& set) {
    Bytes payload = BeginPayload();
    AppendSegment(payload, kPageCompositionSegment, set.page_id, PageCompositionData(set.page));
    for (const RegionComposition& region : set.regions)
        AppendSegment(payload, kRegionCompositionSegment, set.page_id,
                      RegionCompositionData(region));
    for (const ClutDefinition& clut : set.cluts)
        AppendSegment(payload, kClutDefinitionSegment, set.page_id, ClutDefinitionData(clut));
    for (const ObjectData& object : set.objects)
        AppendSegment(payload, kObjectDataSegment, set.page_id, ObjectDataData(object));
    AppendSegment(payload, kEndOfDisplaySetSegment, set.page_id, {});
    EndPayload(payload);
    return payload;
}

}  // namespace velvica::dvbsub_encoder
