/*
 * Resamples a 32-bit picture with a bilinear filter, writing all of the scaled result or just a
 * part of it. ScaleBilinear computes the column taps once, then one row tap per target row, and
 * Mix blends the four source pixels they select. Weights are fixed point with 256 as one on each
 * axis, so the four products add up to 65536.
 */
#include "player/display/image_scaling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace velvica::player::display {
namespace {

// One axis of the filter: the two source indices and the weight of the second (0 to 256).
struct Tap {
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::uint32_t weight = 0;
};

// Maps the centre of a target pixel back into the source. Going from 4 pixels to 2, target 0 lands
// at 0.5 and gets indices 0 and 1 with weight 128.
Tap TapFor(std::int32_t target, std::int32_t targetSize, std::int32_t sourceSize) {
    const double position = (target + 0.5) * sourceSize / targetSize - 0.5;
    // Keeps both indices inside the source. Going from 2 pixels to 4, target 0 lands at -0.25 and
    // is moved to 0.
    const double clamped = std::clamp(position, 0.0, static_cast<double>(sourceSize - 1));
    const auto first = static_cast<std::int32_t>(std::floor(clamped));
    const std::int32_t second = std::min(first + 1, sourceSize - 1);
    // Rounding may give the full 256, which hands everything to the second pixel; 256 minus the
    // weight still never goes below zero.
    const auto weight = static_cast<std::uint32_t>(std::lround((clamped - first) * 256.0));
    return {first, second, weight};
}

std::uint32_t Channel(std::uint32_t pixel, int shift) {
    return (pixel >> shift) & 0xFF;
}

// Weighted mix of four pixels; the weights add up to 65536. Colours are weighted by their
// alpha as well, so that a transparent pixel's colour counts for nothing.
std::uint32_t Mix(const std::array<std::uint32_t, 4>& pixels,
                  const std::array<std::uint32_t, 4>& weights) {
    const std::uint32_t a0 = pixels[0] >> 24;
    const bool sameAlpha =
        (pixels[1] >> 24) == a0 && (pixels[2] >> 24) == a0 && (pixels[3] >> 24) == a0;
    // With equal alphas the alpha weighting cancels out, so colours can be mixed directly. The
    // largest sum, 255 * 65536 + 32768, fits in 32 bits.
    if (sameAlpha) {
        if (a0 == 0) {
            return 0;
        }
        std::uint32_t out = a0 << 24;
        for (int shift = 0; shift < 24; shift += 8) {
            // Half of 65536, so that the shift below rounds to nearest.
            std::uint32_t sum = 32768;
            for (std::size_t i = 0; i < 4; ++i) {
                sum += Channel(pixels[i], shift) * weights[i];
            }
            out |= (sum >> 16) << shift;
        }
        return out;
    }
    std::uint64_t alphaSum = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        alphaSum += static_cast<std::uint64_t>(pixels[i] >> 24) * weights[i];
    }
    const auto alpha = static_cast<std::uint32_t>((alphaSum + 32768) >> 16);
    // Returning here also keeps alphaSum above zero for the division below.
    if (alpha == 0) {
        return 0;
    }
    std::uint32_t out = alpha << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            sum += static_cast<std::uint64_t>(Channel(pixels[i], shift)) * (pixels[i] >> 24) *
                   weights[i];
        }
        // Dividing by alphaSum undoes the alpha weighting. Opaque red mixed half and half with a
        // transparent pixel gives alpha 128 but keeps red at 255.
        const auto c = static_cast<std::uint32_t>((sum + alphaSum / 2) / alphaSum);
        out |= std::min<std::uint32_t>(c, 255) << shift;
    }
    return out;
}

}  // namespace

void ScaleBilinear(const PixelView& source, const PixelTarget& target) {
    ScaleBilinear(source, target, ScaledPart{target.width, target.height, 0, 0});
}

void ScaleBilinear(const PixelView& source, const PixelTarget& target, const ScaledPart& part) {
    if (source.pixels == nullptr || target.pixels == nullptr || source.width <= 0 ||
        source.height <= 0 || target.width <= 0 || target.height <= 0 || part.fullWidth <= 0 ||
        part.fullHeight <= 0) {
        return;
    }
    // The horizontal taps are the same for every row, so they are worked out once.
    std::vector<Tap> columns(static_cast<std::size_t>(target.width));
    for (std::int32_t x = 0; x < target.width; ++x) {
        columns[static_cast<std::size_t>(x)] =
            TapFor(x + part.offsetX, part.fullWidth, source.width);
    }
    for (std::int32_t y = 0; y < target.height; ++y) {
        const Tap row = TapFor(y + part.offsetY, part.fullHeight, source.height);
        const std::uint32_t* top =
            source.pixels + static_cast<std::ptrdiff_t>(row.first) * source.pitch;
        const std::uint32_t* bottom =
            source.pixels + static_cast<std::ptrdiff_t>(row.second) * source.pitch;
        std::uint32_t* out = target.pixels + static_cast<std::ptrdiff_t>(y) * target.pitch;
        const std::uint32_t wy = row.weight;
        for (std::int32_t x = 0; x < target.width; ++x) {
            const Tap& column = columns[static_cast<std::size_t>(x)];
            const std::uint32_t wx = column.weight;
            // Pixels and weights must keep the same order: top left, top right, bottom left,
            // bottom right.
            out[x] = Mix({top[column.first], top[column.second], bottom[column.first],
                          bottom[column.second]},
                         {(256 - wx) * (256 - wy), wx * (256 - wy), (256 - wx) * wy, wx * wy});
        }
    }
}

}  // namespace velvica::player::display
