#pragma once

// Colours of DVB subtitle pixels: the conversion of a CLUT entry (Y, Cr, Cb, T) into the
// picture's pixel format, the default CLUTs, the map tables that widen 2- and 4-bit codes and
// the reductions that narrow codes for smaller CLUTs, and the colour of a pixel code through a
// CLUT of 4, 16 or 256 entries.

#include <array>
#include <cstdint>

namespace velvica::dvbsub {

// One pixel of the picture: 0xAARRGGBB, stored little-endian as blue, green, red, alpha.
using Colour = std::uint32_t;

inline constexpr Colour kTransparent = 0;

using ClutEntries = std::array<Colour, 256>;

constexpr Colour MakeColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                            std::uint8_t alpha) noexcept {
    return (Colour{alpha} << 24) | (Colour{red} << 16) | (Colour{green} << 8) | Colour{blue};
}

constexpr std::uint8_t Alpha(Colour colour) noexcept {
    return static_cast<std::uint8_t>(colour >> 24);
}
constexpr std::uint8_t Red(Colour colour) noexcept {
    return static_cast<std::uint8_t>(colour >> 16);
}
constexpr std::uint8_t Green(Colour colour) noexcept {
    return static_cast<std::uint8_t>(colour >> 8);
}
constexpr std::uint8_t Blue(Colour colour) noexcept {
    return static_cast<std::uint8_t>(colour);
}

// Y = 0 is fully transparent black; otherwise the full-range YCbCr to RGB conversion,
// truncated toward zero and clamped to 0-255, with alpha 255 - T.
Colour ColourFromYCrCbT(std::uint8_t y, std::uint8_t cr, std::uint8_t cb, std::uint8_t t) noexcept;

// The default CLUTs of the three sizes.
const std::array<Colour, 4>& DefaultClut2Bit() noexcept;
const std::array<Colour, 16>& DefaultClut4Bit() noexcept;
const ClutEntries& DefaultClut8Bit() noexcept;

// The tables that widen 2-bit codes to 4 or 8 bits and 4-bit codes to 8 bits. Pixel data
// can replace them for the rest of an object.
struct MapTables {
    std::array<std::uint8_t, 4> two_to_four{0, 7, 8, 15};
    std::array<std::uint8_t, 4> two_to_eight{0x00, 0x77, 0x88, 0xFF};
    std::array<std::uint8_t, 16> four_to_eight{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                               0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
};

// Narrowing of a code to a 4-entry CLUT (4 and 8-bit codes) or a 16-entry CLUT (8-bit codes).
constexpr std::uint8_t Reduce4To2(std::uint8_t code) noexcept {
    return static_cast<std::uint8_t>(((code >> 3) & 1) * 2 + ((code & 0x07) != 0 ? 1 : 0));
}
constexpr std::uint8_t Reduce8To2(std::uint8_t code) noexcept {
    return static_cast<std::uint8_t>(((code >> 7) & 1) * 2 + ((code & 0x70) != 0 ? 1 : 0));
}
constexpr std::uint8_t Reduce8To4(std::uint8_t code) noexcept {
    return static_cast<std::uint8_t>(code / 16);
}

// A CLUT as the pixel decoder reads it: its entries and how many are in use.
struct ClutView {
    const Colour* entries = nullptr;
    std::uint16_t size = 0;
};

// The colour of a `code_bits`-bit pixel code (2, 4 or 8) through `clut`. A CLUT whose size is
// not 4, 16 or 256 gives transparent black. The pixels of colour 0 that run codes produce are
// pixel code 0: entry 0 with the default map tables, and wherever a map table sent in the
// pixel data puts code 0.
Colour CodeColour(const ClutView& clut, std::uint8_t code, int code_bits,
                  const MapTables& maps) noexcept;

}  // namespace velvica::dvbsub
