#pragma once

// Pixel-coded object data: one field's sub-block of data types (2-, 4- and 8-bit code
// strings, map-table definitions, end of object line) decoded straight into the picture.

#include <array>
#include <cstddef>
#include <cstdint>

#include "filter/dvbsub/clut_colours.h"
#include "filter/dvbsub/subtitle_picture.h"

namespace velvica::dvbsub {

// The colours of one object line as they are decoded. Pixels past the 768th are dropped but
// counted, so that an over-long line can be recognised.
class ObjectLine {
public:
    static constexpr std::size_t kCapacity = kPictureWidth;

    void Clear() noexcept { decoded_ = 0; }
    void Add(Colour colour, std::size_t count) noexcept;

    // Pixels decoded since the last Clear, dropped ones included.
    std::size_t decoded() const noexcept { return decoded_; }
    const Colour* colours() const noexcept { return colours_.data(); }

private:
    std::array<Colour, kCapacity> colours_{};
    std::size_t decoded_ = 0;
};

// Where and how one placement of an object is drawn.
struct ObjectDraw {
    SubtitlePicture* picture = nullptr;
    std::int64_t display_x = 0;  // page horizontal_address + object_horizontal_position
    std::int64_t line = 0;       // page vertical_address + object_vertical_position
    ClutView clut;
    // The default tables at the start of each placement; map-table definitions in the pixel
    // data replace them for the rest of the object (both fields).
    MapTables maps;
};

// Decodes one field's pixel-data sub-block. `first_line` is 0 for the top field and 1 for
// the bottom field; each end-of-object-line code writes the line buffered so far and moves
// two lines down. Reading never goes past `length` bytes.
void DecodePixelBlock(const std::uint8_t* block, std::size_t length, int first_line,
                      ObjectDraw& draw, ObjectLine& line) noexcept;

}  // namespace velvica::dvbsub
