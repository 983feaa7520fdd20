/*
 * Holds the subtitle pixels in one row-by-row buffer and fills rectangles or copies lines into it.
 * Both drawing methods shift display columns by kDisplayLeft and then clip to the whole picture,
 * so drawing can also reach the margins beside the display.
 */
#include "filter/dvbsub/subtitle_picture.h"

#include <algorithm>
#include <cstring>

namespace velvica::dvbsub {

// make_unique zeroes the array, so a new picture is already transparent.
SubtitlePicture::SubtitlePicture()
    : pixels_(
          std::make_unique<Colour[]>(static_cast<std::size_t>(kPictureWidth) * kPictureHeight)) {}

void SubtitlePicture::MakeTransparent() noexcept {
    std::memset(pixels_.get(), 0, kPictureBytes);
}

void SubtitlePicture::FillRect(std::int64_t display_x, std::int64_t line, std::int64_t width,
                               std::int64_t height, Colour colour) noexcept {
    // Only the edges are clipped: `display_x` -30 with width 100 fills columns 0 to 69.
    const std::int64_t left = std::max<std::int64_t>(display_x + kDisplayLeft, 0);
    const std::int64_t right =
        std::min<std::int64_t>(display_x + kDisplayLeft + width, kPictureWidth);
    const std::int64_t top = std::max<std::int64_t>(line, 0);
    const std::int64_t bottom = std::min<std::int64_t>(line + height, kPictureHeight);
    if (left >= right || top >= bottom)
        return;
    for (std::int64_t y = top; y < bottom; ++y) {
        Colour* row = pixels_.get() + y * kPictureWidth;
        std::fill(row + left, row + right, colour);
    }
}

void SubtitlePicture::WriteLine(std::int64_t display_x, std::int64_t line, const Colour* colours,
                                std::size_t count) noexcept {
    if (line < 0 || line >= kPictureHeight)
        return;
    std::int64_t column = display_x + kDisplayLeft;
    std::size_t skip = 0;
    // Colours left of the picture are skipped in the source too: `display_x` -30 gives column -6,
    // so the seventh colour lands in column 0.
    if (column < 0) {
        skip = static_cast<std::size_t>(-column);
        column = 0;
    }
    if (skip >= count || column >= kPictureWidth)
        return;
    const std::size_t room = static_cast<std::size_t>(kPictureWidth - column);
    const std::size_t copied = std::min(count - skip, room);
    std::copy_n(colours + skip, copied, pixels_.get() + line * kPictureWidth + column);
}

}  // namespace velvica::dvbsub
