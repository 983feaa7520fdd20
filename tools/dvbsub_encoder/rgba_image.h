#pragma once

// Pictures the encoder works with: straight-alpha RGBA (red, green, blue, alpha bytes, top
// line first) and palette indices.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velvica::dvbsub_encoder {

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;  // width * height

    Rgba& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    const Rgba& At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;  // width * height palette indices

    std::uint8_t At(int x, int y) const { return indices[static_cast<std::size_t>(y) * width + x]; }
    const std::uint8_t* Row(int y) const {
        return indices.data() + static_cast<std::size_t>(y) * width;
    }
};

}  // namespace velvica::dvbsub_encoder
