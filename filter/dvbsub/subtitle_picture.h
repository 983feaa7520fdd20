#pragma once

// The picture that DVB subtitles are drawn into: 768 x 576 pixels of 32 bits, top line first,
// blue, green, red, alpha in memory. The 720-pixel DVB display sits 24 columns from the left
// edge. Every write is cut at the picture's edges.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "filter/dvbsub/clut_colours.h"

namespace velvica::dvbsub {

static_assert(std::endian::native == std::endian::little,
              "pixels are stored as little-endian 0xAARRGGBB values");

inline constexpr int kPictureWidth = 768;
inline constexpr int kPictureHeight = 576;
inline constexpr int kDisplayWidth = 720;
// Picture column of display column 0.
inline constexpr int kDisplayLeft = 24;
inline constexpr std::size_t kPictureStride = kPictureWidth * 4;
inline constexpr std::size_t kPictureBytes = kPictureStride * kPictureHeight;  // 1769472

class SubtitlePicture {
public:
    // Every pixel transparent. The one allocation of the picture's life.
    SubtitlePicture();
    SubtitlePicture(const SubtitlePicture&) = delete;
    SubtitlePicture& operator=(const SubtitlePicture&) = delete;

    const std::uint8_t* Bytes() const noexcept {
        return reinterpret_cast<const std::uint8_t*>(pixels_.get());
    }
    Colour Pixel(int column, int line) const noexcept {
        return pixels_[static_cast<std::size_t>(line) * kPictureWidth +
                       static_cast<std::size_t>(column)];
    }

    // Sets every byte to 0.
    void MakeTransparent() noexcept;

    // Sets the pixels of the rectangle whose top-left corner is display (display_x, line).
    void FillRect(std::int64_t display_x, std::int64_t line, std::int64_t width,
                  std::int64_t height, Colour colour) noexcept;

    // Copies `count` colours into picture line `line` from display column `display_x` on.
    void WriteLine(std::int64_t display_x, std::int64_t line, const Colour* colours,
                   std::size_t count) noexcept;

private:
    std::unique_ptr<Colour[]> pixels_;
};

}  // namespace velvica::dvbsub
