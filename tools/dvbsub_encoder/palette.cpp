#include "tools/dvbsub_encoder/palette.h"

#include <cstdint>
#include <limits>

namespace velvica::dvbsub_encoder {
namespace {

std::uint8_t Mix(std::uint8_t from, std::uint8_t to, int step, int steps) {
    return static_cast<std::uint8_t>((from * (steps - step) + to * step + steps / 2) / steps);
}

Rgba MixColour(Rgba from, Rgba to, int step, int steps) {
    return Rgba{Mix(from.red, to.red, step, steps), Mix(from.green, to.green, step, steps),
                Mix(from.blue, to.blue, step, steps), 255};
}

std::int64_t Distance(const Rgba& a, const Rgba& b) {
    auto channel = [&](std::uint8_t x, std::uint8_t y) {
        const std::int64_t d = std::int64_t{x} * a.alpha - std::int64_t{y} * b.alpha;
        return d * d;
    };
    const std::int64_t alpha = (std::int64_t{a.alpha} - b.alpha) * 255;
    return channel(a.red, b.red) + channel(a.green, b.green) + channel(a.blue, b.blue) +
           alpha * alpha;
}

}  // namespace

std::vector<Rgba> MakePalette(int colours, Rgba text, Rgba outline) {
    std::vector<Rgba> palette{Rgba{0, 0, 0, 0}};
    if (colours == 4) {
        palette.push_back(MixColour(outline, text, 0, 2));
        palette.push_back(MixColour(outline, text, 1, 2));
        palette.push_back(MixColour(outline, text, 2, 2));
        return palette;
    }
    for (int quarter = 1; quarter <= 3; ++quarter) {
        Rgba faint = outline;
        faint.alpha = static_cast<std::uint8_t>(quarter * 64);
        palette.push_back(faint);
    }
    constexpr int kSteps = 11;
    for (int step = 0; step <= kSteps; ++step)
        palette.push_back(MixColour(outline, text, step, kSteps));
    return palette;
}

IndexedImage Quantise(const RgbaImage& image, const std::vector<Rgba>& palette) {
    IndexedImage out;
    out.width = image.width;
    out.height = image.height;
    out.indices.resize(image.pixels.size());
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        std::uint8_t best_index = 0;
        for (std::size_t p = 0; p < palette.size(); ++p) {
            const std::int64_t d = Distance(image.pixels[i], palette[p]);
            if (d < best) {
                best = d;
                best_index = static_cast<std::uint8_t>(p);
            }
        }
        out.indices[i] = best_index;
    }
    return out;
}

}  // namespace velvica::dvbsub_encoder
