/*
 * Walks the segments of a subtitle payload, stores what they define and draws objects into a
 * picture that persists between calls. A page composition places regions on the screen, a region
 * composition lists the objects inside a region and names its CLUT, and object data is drawn by
 * following these links back from the object id. An object is therefore drawn only if its region
 * and page placement were decoded before it; pixel data is not kept for later. Regions and CLUTs
 * live in fixed slots that are reused in rotation, and they outlast the page that used them. The
 * flag bitmap_clear_ lets repeated clears skip the work.
 */
#include "filter/dvbsub/dvb_sub_decoder.h"

#include <algorithm>
#include <utility>

namespace velvica::dvbsub {
namespace {

constexpr std::uint8_t kDataIdentifier = 0x20;
constexpr std::uint8_t kSubtitleStreamId = 0x00;
constexpr std::uint8_t kSyncByte = 0x0F;
// Sync byte, segment type, two bytes of page id and two bytes of data length.
constexpr std::size_t kSegmentHeader = 6;

constexpr std::uint8_t kPageComposition = 0x10;
constexpr std::uint8_t kRegionComposition = 0x11;
constexpr std::uint8_t kClutDefinition = 0x12;
constexpr std::uint8_t kObjectData = 0x13;
constexpr std::uint8_t kEndOfDisplaySet = 0x80;

// Fixed parts of the segments' data, before their loops.
constexpr std::size_t kPageHeader = 2;
constexpr std::size_t kPageRegionEntry = 6;
constexpr std::size_t kRegionHeader = 10;
constexpr std::size_t kRegionObjectEntry = 6;
// Objects of type 1 or 2 carry two more bytes, which are stepped over unread; using the shorter
// size for them would misalign the entries that follow.
constexpr std::size_t kRegionObjectEntryWithCodes = 8;
constexpr std::size_t kClutHeader = 2;
constexpr std::size_t kClutEntryFullRange = 6;
constexpr std::size_t kClutEntryReduced = 4;
constexpr std::size_t kObjectHeader = 7;

constexpr std::uint8_t kPixelCoded = 0;

// Big-endian read; the caller must have checked that two bytes are there.
std::uint16_t ReadU16(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

bool IsClutSize(std::uint16_t size) noexcept {
    return size == 4 || size == 16 || size == 256;
}

}  // namespace

CDvbSubDecoder::CDvbSubDecoder() = default;

int CDvbSubDecoder::DecodeSegments(const std::uint8_t* payload, std::size_t length,
                                   std::uint16_t composition_page_id,
                                   std::uint16_t ancillary_page_id, const std::uint8_t*& picture,
                                   std::uint8_t& page_time_out) {
    // Both outputs are set before the payload is checked, so a rejected payload still gives back
    // the picture and the last known time-out.
    picture = picture_.Bytes();
    page_time_out = page_.page_time_out;
    if (payload == nullptr || length < 2 || payload[0] != kDataIdentifier ||
        payload[1] != kSubtitleStreamId) {
        return kNotSubtitleData;
    }

    int result = kSegmentsRanOut;
    std::size_t pos = 2;
    while (pos < length && payload[pos] == kSyncByte) {
        // This check also keeps the subtraction in the length test below from wrapping, as the
        // sizes are unsigned.
        if (length - pos < kSegmentHeader)
            break;
        const std::uint8_t segment_type = payload[pos + 1];
        const std::uint16_t page_id = ReadU16(payload + pos + 2);
        const std::size_t segment_length = ReadU16(payload + pos + 4);
        if (segment_length > length - pos - kSegmentHeader)
            break;  // reaches past the payload's end: not decoded
        const std::uint8_t* data = payload + pos + kSegmentHeader;

        // Segments of other pages are stepped over by their length. That includes their
        // end-of-display-set segments, which do not end the loop.
        if (page_id == composition_page_id || page_id == ancillary_page_id) {
            bool end = false;
            switch (segment_type) {
                case kPageComposition:
                    PageComposition(data, segment_length);
                    break;
                case kRegionComposition:
                    RegionComposition(data, segment_length);
                    break;
                case kClutDefinition:
                    ClutDefinition(data, segment_length);
                    break;
                case kObjectData:
                    ObjectData(data, segment_length);
                    break;
                case kEndOfDisplaySet:
                    end = true;
                    break;
                default:
                    break;  // display definition, stuffing and later types are skipped
            }
            // The flag is needed because a break inside the switch leaves just the switch. Bytes
            // after the end segment are not looked at.
            if (end) {
                result = kDisplaySetComplete;
                break;
            }
        }
        pos += kSegmentHeader + segment_length;
    }
    // Read again because a page composition in this payload may have changed it.
    page_time_out = page_.page_time_out;
    return result;
}

void CDvbSubDecoder::ClearBitmap() noexcept {
    MakeClear();
}

// Skips rewriting the whole picture while the flag says that it is already transparent. ObjectData
// resets the flag once it has drawn.
void CDvbSubDecoder::MakeClear() noexcept {
    if (!bitmap_clear_) {
        picture_.MakeTransparent();
        bitmap_clear_ = true;
    }
}

// At most one slot can match, because RegionComposition looks an id up here before giving it a
// slot.
const SubRegion* CDvbSubDecoder::FindRegion(std::uint8_t region_id) const noexcept {
    for (const SubRegion& region : regions_) {
        if (region.in_use && region.region_id == region_id)
            return &region;
    }
    return nullptr;
}

// Shares the const search. Casting the const away is sound since this method runs on a non-const
// decoder, whose slots are themselves not const.
SubRegion* CDvbSubDecoder::FindRegionSlot(std::uint8_t region_id) noexcept {
    return const_cast<SubRegion*>(std::as_const(*this).FindRegion(region_id));
}

const SubClut* CDvbSubDecoder::FindClut(std::uint8_t clut_id) const noexcept {
    for (const SubClut& clut : cluts_) {
        if (clut.in_use && clut.clut_id == clut_id)
            return &clut;
    }
    return nullptr;
}

void CDvbSubDecoder::PageComposition(const std::uint8_t* data, std::size_t length) {
    // page_time_out and the version/state byte must be there to be read.
    if (length < kPageHeader)
        return;
    // The new page replaces the old one entirely, so regions it does not list lose their placement
    // and their objects are no longer drawn. The region and CLUT slots stay as they are.
    page_ = SubPage{};
    page_.page_time_out = data[0];
    // The offset advances only by entries that fit, so it never passes the length and the unsigned
    // subtraction cannot wrap. Entries beyond kMaxPageRegions are dropped.
    for (std::size_t at = kPageHeader;
         length - at >= kPageRegionEntry && page_.placement_count < kMaxPageRegions;
         at += kPageRegionEntry) {
        RegionPlacement& placement = page_.placements[page_.placement_count++];
        placement.region_id = data[at];
        placement.horizontal_address = ReadU16(data + at + 2);
        placement.vertical_address = ReadU16(data + at + 4);
    }
    // A page without regions wipes the screen, which is how a subtitle is taken down before its
    // time-out.
    if (page_.placement_count == 0)
        MakeClear();
}

void CDvbSubDecoder::RegionComposition(const std::uint8_t* data, std::size_t length) {
    if (length < kRegionHeader)
        return;
    const std::uint8_t region_id = data[0];
    SubRegion* region = FindRegionSlot(region_id);
    if (region == nullptr) {
        // Slots are taken in rotation: the counter starts at -1, so the first region gets slot 0,
        // and after the last slot the oldest assignment is overwritten. The slot is reset so that
        // nothing of the previous region remains.
        region_replacement_ = (region_replacement_ + 1) % kRegionSlots;
        region = &regions_[static_cast<std::size_t>(region_replacement_)];
        *region = SubRegion{};
    }
    region->in_use = true;
    region->region_id = region_id;
    region->region_fill_flag = ((data[1] >> 3) & 1) != 0;
    region->region_width = ReadU16(data + 2);
    region->region_height = ReadU16(data + 4);
    // The top three bits are the compatibility level and the next three the depth: 0x48 gives 2
    // for both.
    region->region_level_of_compatibility = static_cast<std::uint8_t>(data[6] >> 5);
    region->region_depth = static_cast<std::uint8_t>((data[6] >> 2) & 0x07);
    region->clut_id = data[7];
    region->region_8bit_pixel_code = data[8];
    region->region_4bit_pixel_code = static_cast<std::uint8_t>(data[9] >> 4);
    region->region_2bit_pixel_code = static_cast<std::uint8_t>((data[9] >> 2) & 0x03);

    // The object list is rebuilt even for a known region, so objects the new composition leaves
    // out are forgotten.
    region->object_count = 0;
    std::size_t at = kRegionHeader;
    while (length - at >= kRegionObjectEntry && region->object_count < kMaxRegionObjects) {
        const std::uint8_t object_type = static_cast<std::uint8_t>(data[at + 2] >> 6);
        const std::size_t entry =
            object_type == 1 || object_type == 2 ? kRegionObjectEntryWithCodes : kRegionObjectEntry;
        if (length - at < entry)
            break;
        ObjectPlacement& object = region->objects[region->object_count++];
        object.object_id = ReadU16(data + at);
        // The upper four bits of both position words are not part of the 12-bit position; in the
        // first word they include the object type read above.
        object.object_horizontal_position = ReadU16(data + at + 2) & 0x0FFF;
        object.object_vertical_position = ReadU16(data + at + 4) & 0x0FFF;
        at += entry;
    }

    if (region->object_count == 0)
        MakeClear();
    // The fill is painted at once, at the places the current page gives this region. It needs the
    // page composition to have come first, and a region the page does not list is not filled.
    if (region->region_fill_flag) {
        for (std::uint8_t i = 0; i < page_.placement_count; ++i) {
            if (page_.placements[i].region_id == region_id)
                FillRegion(*region, page_.placements[i]);
        }
    }
}

void CDvbSubDecoder::FillRegion(const SubRegion& region, const RegionPlacement& placement) {
    // Unlike object drawing, the fill does not fall back to a default CLUT: without a defined one,
    // nothing is painted.
    const SubClut* clut = FindClut(region.clut_id);
    if (clut == nullptr)
        return;
    std::uint8_t code = 0;
    int code_bits = 0;
    // The depth selects which of the three fill codes applies. For 4- and 2-bit regions the
    // compatibility level must also be no deeper than the region, or the fill is skipped; for
    // 8-bit regions the level is not looked at.
    if (region.region_depth == kDepth8Bit) {
        code = region.region_8bit_pixel_code;
        code_bits = 8;
    } else if (region.region_depth == kDepth4Bit &&
               (region.region_level_of_compatibility == kDepth2Bit ||
                region.region_level_of_compatibility == kDepth4Bit)) {
        code = region.region_4bit_pixel_code;
        code_bits = 4;
    } else if (region.region_depth == kDepth2Bit &&
               region.region_level_of_compatibility == kDepth2Bit) {
        code = region.region_2bit_pixel_code;
        code_bits = 2;
    } else {
        return;
    }
    // Fresh map tables are used, because replacements sent in pixel data concern the object that
    // carries them, not the fill.
    const Colour colour =
        CodeColour(ClutView{clut->entries.data(), clut->size}, code, code_bits, MapTables{});
    picture_.FillRect(placement.horizontal_address, placement.vertical_address, region.region_width,
                      region.region_height, colour);
}

void CDvbSubDecoder::ClutDefinition(const std::uint8_t* data, std::size_t length) {
    if (length < kClutHeader)
        return;
    const std::uint8_t clut_id = data[0];
    SubClut* clut = const_cast<SubClut*>(FindClut(clut_id));
    if (clut == nullptr) {
        // A reused slot keeps its size and entries until they are overwritten.
        clut_replacement_ = (clut_replacement_ + 1) % kClutSlots;
        clut = &cluts_[static_cast<std::size_t>(clut_replacement_)];
    }
    clut->in_use = true;
    clut->clut_id = clut_id;

    std::size_t at = kClutHeader;
    // Two bytes are enough to read the entry id and flags; each branch then checks that its whole
    // entry is present. Entries stored before a cut-off one are kept.
    while (length - at >= 2) {
        const std::uint8_t entry_id = data[at];
        const std::uint8_t flags = data[at + 1];
        std::uint8_t y = 0, cr = 0, cb = 0, t = 0;
        // Bit 0 selects the form of the entry: four full bytes, or two bytes packed as 6 bits of
        // Y, 4 of Cr, 4 of Cb and 2 of T.
        if ((flags & 0x01) != 0) {
            if (length - at < kClutEntryFullRange)
                break;
            y = data[at + 2];
            cr = data[at + 3];
            cb = data[at + 4];
            t = data[at + 5];
            at += kClutEntryFullRange;
        } else {
            if (length - at < kClutEntryReduced)
                break;
            const std::uint8_t first = data[at + 2];
            const std::uint8_t second = data[at + 3];
            // The packed values are scaled back to eight bits by filling with zeros. The bytes
            // 0x43 0x5A give Y 64, Cr 208, Cb 96 and T 128.
            y = static_cast<std::uint8_t>((first >> 2) * 4);
            cr = static_cast<std::uint8_t>((((first & 0x03) << 2) | (second >> 6)) * 16);
            cb = static_cast<std::uint8_t>(((second >> 2) & 0x0F) * 16);
            t = static_cast<std::uint8_t>((second & 0x03) * 64);
            at += kClutEntryReduced;
        }
        clut->entries[entry_id] = ColourFromYCrCbT(y, cr, cb, t);
        // The size only grows here, to cover the highest entry written. If that is not 4, 16 or
        // 256, the entry's depth flags round it up, the deepest flag winning: entry 0 alone makes
        // 1, and flag 0x40 turns that into 16. CodeColour gives transparent for other sizes.
        clut->size = std::max<std::uint16_t>(clut->size, static_cast<std::uint16_t>(entry_id + 1));
        if (!IsClutSize(clut->size)) {
            if ((flags & 0x20) != 0)
                clut->size = 256;
            else if ((flags & 0x40) != 0)
                clut->size = 16;
            else if ((flags & 0x80) != 0)
                clut->size = 4;
        }
    }
}

void CDvbSubDecoder::ObjectData(const std::uint8_t* data, std::size_t length) {
    if (length < 3)
        return;
    const std::uint16_t object_id = ReadU16(data);
    const auto coding_method = static_cast<std::uint8_t>((data[2] >> 2) & 0x03);
    if (coding_method != kPixelCoded || length < kObjectHeader)
        return;
    const std::size_t top_length = ReadU16(data + 3);
    const std::size_t bottom_length = ReadU16(data + 5);
    // The field blocks are read only as far as the segment reaches.
    const std::size_t available = length - kObjectHeader;
    const std::uint8_t* top = data + kObjectHeader;
    const std::size_t top_size = std::min(top_length, available);
    const std::uint8_t* bottom = top + top_size;
    const std::size_t bottom_size = std::min(bottom_length, available - top_size);

    const SubRegion* region = nullptr;
    // The break leaves only the inner loop, so if several regions list the object, the one in the
    // highest slot is used.
    for (const SubRegion& candidate : regions_) {
        if (!candidate.in_use)
            continue;
        for (std::uint8_t i = 0; i < candidate.object_count; ++i) {
            if (candidate.objects[i].object_id == object_id) {
                region = &candidate;
                break;
            }
        }
    }
    if (region == nullptr)
        return;

    const RegionPlacement* placement = nullptr;
    for (std::uint8_t i = 0; i < page_.placement_count; ++i) {
        if (page_.placements[i].region_id == region->region_id) {
            placement = &page_.placements[i];
            break;
        }
    }
    if (placement == nullptr)
        return;

    // A CLUT sent in the stream takes precedence; otherwise the default for the region's depth is
    // used. The view merely points at the entries, which do not change while the object is drawn.
    ClutView clut;
    if (const SubClut* defined = FindClut(region->clut_id)) {
        clut = ClutView{defined->entries.data(), defined->size};
    } else if (region->region_depth == kDepth2Bit) {
        clut = ClutView{DefaultClut2Bit().data(), 4};
    } else if (region->region_depth == kDepth4Bit) {
        clut = ClutView{DefaultClut4Bit().data(), 16};
    } else if (region->region_depth == kDepth8Bit) {
        clut = ClutView{DefaultClut8Bit().data(), 256};
    } else {
        return;
    }

    // A region may list the same object more than once, and it is drawn at every listed position.
    for (std::uint8_t i = 0; i < region->object_count; ++i) {
        const ObjectPlacement& object = region->objects[i];
        if (object.object_id != object_id)
            continue;
        ObjectDraw draw;
        draw.picture = &picture_;
        // Summed in 64 bits: an address of 65535 plus a position of 4095 is 69630, more than 16
        // bits hold.
        draw.display_x =
            std::int64_t{placement->horizontal_address} + object.object_horizontal_position;
        draw.line = std::int64_t{placement->vertical_address} + object.object_vertical_position;
        draw.clut = clut;
        DecodePixelBlock(top, top_size, 0, draw, object_line_);
        // A declared bottom length of 0 means that both fields share the top block. The declared
        // length is tested, not the clamped one, so a bottom block lost to a short segment is not
        // replaced by the top.
        if (bottom_length == 0)
            DecodePixelBlock(top, top_size, 1, draw, object_line_);
        else
            DecodePixelBlock(bottom, bottom_size, 1, draw, object_line_);
    }
    // Reached only when a region, a placement and a CLUT were found; the early returns leave the
    // flag alone. From here on MakeClear has something to wipe.
    bitmap_clear_ = false;
}

}  // namespace velvica::dvbsub
