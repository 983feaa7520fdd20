/*
 * Turns DVB subtitle colour values into picture pixels. The default tables are computed from the
 * bits of the entry number, once each, and then shared by reference. CodeColour ties the parts
 * together: it first brings a pixel code to the width of the CLUT in use, by masking, widening
 * through a map table or reducing, and then looks up the entry.
 */
#include "filter/dvbsub/clut_colours.h"

#include <algorithm>

namespace velvica::dvbsub {
namespace {

std::uint8_t Channel(double value) noexcept {
    // Truncation toward zero, then the clamp.
    const auto truncated = static_cast<int>(value);
    // The clamp has to come before the narrowing: 300 cast straight to eight bits would wrap to 44
    // instead of saturating at 255.
    return static_cast<std::uint8_t>(std::clamp(truncated, 0, 255));
}

int Bit(int entry, int bit) noexcept {
    return (entry >> bit) & 1;
}

std::array<Colour, 4> MakeDefault2Bit() noexcept {
    return {kTransparent, MakeColour(255, 255, 255, 255), MakeColour(0, 0, 0, 255),
            MakeColour(128, 128, 128, 255)};
}

// Bits 0, 1 and 2 of the entry number switch red, green and blue on, and bit 3 lowers the level
// from 255 to 128. Entry 11 (binary 1011) is thus (128, 128, 0). Entry 0 is left out of the loop
// and stays transparent from the zero fill.
std::array<Colour, 16> MakeDefault4Bit() noexcept {
    std::array<Colour, 16> clut{};
    for (int entry = 1; entry < 16; ++entry) {
        const int level = entry < 8 ? 255 : 128;
        clut[static_cast<std::size_t>(entry)] =
            MakeColour(static_cast<std::uint8_t>(level * Bit(entry, 0)),
                       static_cast<std::uint8_t>(level * Bit(entry, 1)),
                       static_cast<std::uint8_t>(level * Bit(entry, 2)), 255);
    }
    return clut;
}

ClutEntries MakeDefault8Bit() noexcept {
    ClutEntries clut{};
    for (int entry = 1; entry < 256; ++entry) {
        const int b0 = Bit(entry, 0), b1 = Bit(entry, 1), b2 = Bit(entry, 2);
        const int b3 = Bit(entry, 3), b4 = Bit(entry, 4), b5 = Bit(entry, 5);
        const int b6 = Bit(entry, 6), b7 = Bit(entry, 7);
        int red = 0, green = 0, blue = 0, alpha = 255;
        // Entries 1 to 7: pure colours at alpha 64.
        if (b7 == 0 && b3 == 0 && b6 == 0 && b5 == 0 && b4 == 0) {
            red = 255 * b0;
            green = 255 * b1;
            blue = 255 * b2;
            alpha = 64;
        } else if (b7 == 0) {
            // Two bits per channel, the higher one from bits 4 to 6, give the steps 0, 85, 170 and
            // 255; bit 3 selects half transparency.
            red = 85 * (2 * b4 + b0);
            green = 85 * (2 * b5 + b1);
            blue = 85 * (2 * b6 + b2);
            alpha = b3 == 0 ? 255 : 128;
        } else if (b3 == 0) {
            // The largest sum is 127 + 43 + 85 = 255, so the narrowing below loses nothing. Entry
            // 0x91 gives red 255, green 127 and blue 127.
            red = 127 + 43 * b0 + 85 * b4;
            green = 127 + 43 * b1 + 85 * b5;
            blue = 127 + 43 * b2 + 85 * b6;
        } else {
            red = 43 * b0 + 85 * b4;
            green = 43 * b1 + 85 * b5;
            blue = 43 * b2 + 85 * b6;
        }
        clut[static_cast<std::size_t>(entry)] =
            MakeColour(static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                       static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(alpha));
    }
    return clut;
}

}  // namespace

Colour ColourFromYCrCbT(std::uint8_t y, std::uint8_t cr, std::uint8_t cb, std::uint8_t t) noexcept {
    if (y == 0)
        return kTransparent;
    const double luma = y;
    const double red_diff = static_cast<double>(cr) - 128.0;
    const double blue_diff = static_cast<double>(cb) - 128.0;
    // With y 100, cr 228, cb 128 and t 0 the channels are 240.2, 28.586 and 100, giving (240, 28,
    // 100) at alpha 255.
    return MakeColour(Channel(luma + 1.402 * red_diff),
                      Channel(luma - 0.34414 * blue_diff - 0.71414 * red_diff),
                      Channel(luma + 1.772 * blue_diff), static_cast<std::uint8_t>(255 - t));
}

// The table is built on the first call and lives until the program ends, so callers may keep
// pointers into it.
const std::array<Colour, 4>& DefaultClut2Bit() noexcept {
    static const std::array<Colour, 4> clut = MakeDefault2Bit();
    return clut;
}

const std::array<Colour, 16>& DefaultClut4Bit() noexcept {
    static const std::array<Colour, 16> clut = MakeDefault4Bit();
    return clut;
}

const ClutEntries& DefaultClut8Bit() noexcept {
    static const ClutEntries clut = MakeDefault8Bit();
    return clut;
}

Colour CodeColour(const ClutView& clut, std::uint8_t code, int code_bits,
                  const MapTables& maps) noexcept {
    std::uint8_t index = 0;
    // The CLUT size picks the target width. A code_bits value other than 2 or 4 is handled as 8.
    switch (clut.size) {
        case 4:
            // Example: the 8-bit code 0x90 has bit 7 set and a non-zero part under 0x70, so it
            // reduces to 2 + 1 = 3.
            index = code_bits == 2   ? static_cast<std::uint8_t>(code & 0x03)
                    : code_bits == 4 ? Reduce4To2(code)
                                     : Reduce8To2(code);
            break;
        case 16:
            index = code_bits == 2   ? maps.two_to_four[code & 0x03]
                    : code_bits == 4 ? static_cast<std::uint8_t>(code & 0x0F)
                                     : Reduce8To4(code);
            break;
        case 256:
            index = code_bits == 2   ? maps.two_to_eight[code & 0x03]
                    : code_bits == 4 ? maps.four_to_eight[code & 0x0F]
                                     : code;
            break;
        default:
            return kTransparent;
    }
    return clut.entries[index];
}

}  // namespace velvica::dvbsub
