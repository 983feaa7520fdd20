#pragma once

// CDvbSubDecoder: decodes the DVB subtitle segments (ETSI EN 300 743) of the selected
// subtitle stream's PES payloads. It keeps the page, region and CLUT state the segments
// define and draws pixel-coded objects straight into one 768 x 576 picture. Only what a
// broadcast bitmap subtitle needs is read: page composition, region composition, CLUT
// definition, pixel-coded object data and end of display set; other segments are skipped.
//
// Threads: the decoder takes no lock; its callers must not run it on two threads at once,
// and copy the picture out only while no segment is being decoded.

#include <array>
#include <cstddef>
#include <cstdint>

#include "filter/dvbsub/clut_colours.h"
#include "filter/dvbsub/pixel_block.h"
#include "filter/dvbsub/sub_records.h"
#include "filter/dvbsub/subtitle_picture.h"

namespace velvica::dvbsub {

class CDvbSubDecoder {
public:
    // Results of DecodeSegments.
    static constexpr int kDisplaySetComplete = 0;  // an end-of-display-set segment was met
    static constexpr int kSegmentsRanOut = 1;      // no end of display set (or no first segment)
    static constexpr int kNotSubtitleData = 2;     // the payload does not begin with 0x20 0x00

    // All slots free, every pixel transparent, the default CLUTs filled.
    CDvbSubDecoder();
    CDvbSubDecoder(const CDvbSubDecoder&) = delete;
    CDvbSubDecoder& operator=(const CDvbSubDecoder&) = delete;

    // Decodes the segments of one PES payload whose page_id is the composition or the
    // ancillary page. Gives back the picture's address and the page_time_out of the last
    // page composition decoded (seconds).
    int DecodeSegments(const std::uint8_t* payload, std::size_t length,
                       std::uint16_t composition_page_id, std::uint16_t ancillary_page_id,
                       const std::uint8_t*& picture, std::uint8_t& page_time_out);

    // Makes the picture transparent unless nothing was drawn since it was last cleared.
    void ClearBitmap() noexcept;

    // The picture: kPictureBytes bytes, kPictureStride bytes per line.
    const std::uint8_t* Picture() const noexcept { return picture_.Bytes(); }
    Colour Pixel(int column, int line) const noexcept { return picture_.Pixel(column, line); }
    bool IsBitmapClear() const noexcept { return bitmap_clear_; }

    // What the segments defined, for reports and tests.
    const SubPage& Page() const noexcept { return page_; }
    const std::array<SubRegion, kRegionSlots>& Regions() const noexcept { return regions_; }
    const std::array<SubClut, kClutSlots>& Cluts() const noexcept { return cluts_; }
    // The in-use region slot with this id, or null.
    const SubRegion* FindRegion(std::uint8_t region_id) const noexcept;

private:
    void PageComposition(const std::uint8_t* data, std::size_t length);
    void RegionComposition(const std::uint8_t* data, std::size_t length);
    void ClutDefinition(const std::uint8_t* data, std::size_t length);
    void ObjectData(const std::uint8_t* data, std::size_t length);

    SubRegion* FindRegionSlot(std::uint8_t region_id) noexcept;
    const SubClut* FindClut(std::uint8_t clut_id) const noexcept;
    void FillRegion(const SubRegion& region, const RegionPlacement& placement);
    void MakeClear() noexcept;

    bool bitmap_clear_ = true;
    SubPage page_;
    std::array<SubRegion, kRegionSlots> regions_{};
    std::int32_t region_replacement_ = -1;
    std::array<SubClut, kClutSlots> cluts_{};
    std::int32_t clut_replacement_ = -1;
    SubtitlePicture picture_;
    // The line buffer of the object being drawn.
    ObjectLine object_line_;
};

}  // namespace velvica::dvbsub
