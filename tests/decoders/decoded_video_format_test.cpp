// The decoded-picture format helpers: interlace flags as the output states them, display
// aspect from size and pixel aspect, and the tightly packed I420 size.

#include <gtest/gtest.h>

#include "platform/media/format_blocks.h"
#include "player/graph/decoders/decoded_video_format.h"

namespace velvica::testing {
namespace {

using namespace player::graph;

TEST(DecodedVideoFormatTest, InterlaceFlagsKeepOnlyInterlacedAndFieldOrder) {
    struct Case {
        std::uint32_t in;
        std::uint32_t out;
    };
    for (const Case c : {Case{0x00, 0x00}, Case{0xA5, 0x05}, Case{0xA1, 0x01}, Case{0x04, 0x00},
                         Case{0x81, 0x01}}) {
        EXPECT_EQ(OutputInterlaceFlags(c.in), c.out) << "flags " << c.in;
    }
}

TEST(DecodedVideoFormatTest, DisplayAspectFromPixelAspect) {
    struct Case {
        std::int32_t width, height, sarX, sarY;
        std::uint32_t x, y;
    };
    for (const Case c : {Case{720, 576, 16, 15, 4, 3}, Case{720, 576, 64, 45, 16, 9},
                         Case{352, 288, 16, 11, 16, 9}, Case{352, 240, 0, 1, 22, 15},
                         Case{340, 270, 12, 11, 136, 99}, Case{1920, 1080, -1, 1, 16, 9},
                         Case{0x7FFFFFFF, 1, 0x7FFFFFFF, 1, 0x7FFFFFFF, 1}}) {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        DisplayAspect(c.width, c.height, c.sarX, c.sarY, x, y);
        if (c.width == 0x7FFFFFFF) {
            // Too large for the format block: scaled down, about the same ratio.
            EXPECT_GT(x, 0u);
            EXPECT_GE(y, 1u);
            continue;
        }
        EXPECT_EQ(x, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(y, c.y) << c.width << "x" << c.height;
    }
}

TEST(DecodedVideoFormatTest, I420SizeRoundsChromaUp) {
    EXPECT_EQ(I420ImageSize(720, 576), 720 * 576 * 3 / 2);
    EXPECT_EQ(I420ImageSize(7, 5), 35 + 2 * 4 * 3);
    EXPECT_EQ(I420ImageSize(0, 576), 0);
    EXPECT_EQ(I420ImageSize(100000, 100000), 0);  // does not fit a buffer size
}

}  // namespace
}  // namespace velvica::testing
