// Bilinear scaling of the artwork: colours stay true at transparent edges, and drawing a part
// gives the same pixels as drawing the whole.
#include <gtest/gtest.h>

#include <vector>

#include "player/display/image_scaling.h"

namespace velvica::player::display {
namespace {

std::vector<std::uint32_t> Scale(const std::vector<std::uint32_t>& source, int sw, int sh, int dw,
                                 int dh) {
    // The fill value makes a pixel that the scaler leaves unwritten stand out in the comparisons.
    std::vector<std::uint32_t> out(static_cast<std::size_t>(dw) * dh, 0xDEADBEEF);
    ScaleBilinear(PixelView{source.data(), sw, sw, sh}, PixelTarget{out.data(), dw, dw, dh});
    return out;
}

TEST(DisplayImageScaling, KeepsAUniformColour) {
    const std::vector<std::uint32_t> source(4 * 4, 0x80336699);
    // Covers enlarging, shrinking and a single pixel; the half-transparent source must come back
    // exactly, without rounding loss.
    for (const auto& [w, h] : {std::pair{9, 7}, std::pair{2, 2}, std::pair{1, 1}}) {
        for (std::uint32_t p : Scale(source, 4, 4, w, h)) {
            EXPECT_EQ(p, 0x80336699u) << w << "x" << h;
        }
    }
}

TEST(DisplayImageScaling, TransparentNeighboursDoNotDarkenEdges) {
    // Opaque red beside fully transparent black.
    const std::vector<std::uint32_t> source = {0xFFFF0000, 0x00000000};
    // Plain averaging of the two pixels would give a dark red near 0x7F7F0000. Colours have to be
    // weighted by alpha, so that only the opacity fades.
    const std::vector<std::uint32_t> out = Scale(source, 2, 1, 16, 1);
    bool sawPartial = false;
    for (std::uint32_t p : out) {
        // A fully transparent pixel shows no colour, so its colour bits are not checked.
        if ((p >> 24) == 0) {
            continue;
        }
        sawPartial |= (p >> 24) < 0xFF;
        EXPECT_EQ(p & 0xFFFFFF, 0xFF0000u) << std::hex << p;
    }
    // Without a partly transparent pixel nothing was blended, and nearest-neighbour scaling would
    // pass as well.
    EXPECT_TRUE(sawPartial);
}

TEST(DisplayImageScaling, SameSizeIsACopy) {
    const std::vector<std::uint32_t> source = {0xFF000000, 0xFFFFFFFF, 0x80102030, 0xFF0000FF};
    EXPECT_EQ(Scale(source, 2, 2, 2, 2), source);
}

TEST(DisplayImageScaling, APartMatchesTheWhole) {
    std::vector<std::uint32_t> source(8 * 8);
    for (std::size_t i = 0; i < source.size(); ++i) {
        // Every source pixel gets its own colour (63 * 0x030507 still fits in 24 bits), so a
        // shifted part cannot match by chance.
        source[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x030507u & 0xFFFFFFu);
    }
    const std::vector<std::uint32_t> whole = Scale(source, 8, 8, 50, 40);
    std::vector<std::uint32_t> part(20 * 10);
    // Asks for the 20 x 10 piece at column 15, row 25 of the 50 x 40 result. Sampling positions
    // must come from the whole size, or the piece would not line up with the full picture.
    ScaleBilinear(PixelView{source.data(), 8, 8, 8}, PixelTarget{part.data(), 20, 20, 10},
                  ScaledPart{50, 40, 15, 25});
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            EXPECT_EQ(part[static_cast<std::size_t>(y) * 20 + x],
                      whole[static_cast<std::size_t>(y + 25) * 50 + x + 15]);
        }
    }
}

// The target has room for 2 x 2 pixels, but with no source its old contents must stay.
TEST(DisplayImageScaling, EmptyInputsWriteNothing) {
    std::vector<std::uint32_t> out(4, 7);
    ScaleBilinear(PixelView{nullptr, 0, 0, 0}, PixelTarget{out.data(), 2, 2, 2});
    EXPECT_EQ(out, (std::vector<std::uint32_t>(4, 7)));
}

}  // namespace
}  // namespace velvica::player::display
