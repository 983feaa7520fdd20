#pragma once

// Bilinear resampling of 32-bit ARGB pictures (straight alpha, as SDL blends them). The filter
// works on premultiplied values so that transparent pixels never bleed their colour into the
// edges of what is drawn, and samples at texel centres with clamped edges, as a textured quad
// drawn with linear filtering does.

#include <cstdint>

namespace velvica::player::display {

struct PixelView {
    const std::uint32_t* pixels = nullptr;
    std::int32_t pitch = 0;  // in pixels
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct PixelTarget {
    std::uint32_t* pixels = nullptr;
    std::int32_t pitch = 0;  // in pixels
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Which part of the scaled picture the target receives: the whole picture is fullWidth x
// fullHeight, and the target's top-left pixel is its pixel (offsetX, offsetY).
struct ScaledPart {
    std::int32_t fullWidth = 0;
    std::int32_t fullHeight = 0;
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
};

// Scales the whole of `source` to fullWidth x fullHeight and writes the part that `part` names
// into `target`. Nothing happens when the source or the target is empty.
void ScaleBilinear(const PixelView& source, const PixelTarget& target, const ScaledPart& part);

// Scales the whole of `source` onto the whole of `target`.
void ScaleBilinear(const PixelView& source, const PixelTarget& target);

}  // namespace velvica::player::display
