// The picture aspect that SelectStreams gives the subtitle output for the chosen video.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "filter/shell/output_media_types.h"

namespace velvica {
namespace {

struct AspectCase {
    const char* name;
    std::uint16_t type;
    std::int32_t aspect_x, aspect_y, width, height;
    bool set;
    // Expected aspect, compared only when set is true.
    std::int32_t x, y;
};

void PrintTo(const AspectCase& c, std::ostream* os) {
    *os << c.name;
}

class SubtitleAspectTest : public ::testing::TestWithParam<AspectCase> {};

TEST_P(SubtitleAspectTest, FollowsTheVideo) {
    const AspectCase& c = GetParam();
    // No case expects -1, so an output left unwritten fails the comparison.
    std::int32_t x = -1;
    std::int32_t y = -1;
    EXPECT_EQ(SubtitleAspectForVideo(c.type, c.aspect_x, c.aspect_y, c.width, c.height, x, y),
              c.set);
    if (c.set) {
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

// For type 0x1B the given aspect is that of a sample and is combined with the picture size:
// 1920:1080 reduces to 16:9, and 720 * 16 / 11, rounded down to 1047, over 576 reduces by 3 to
// 349:192. Types 0x01 and 0x02 expect the given aspect unchanged. Zero aspect, zero height and
// another type yield no result, nor does Huge, where 65535 * 65535 exceeds 32 bits signed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubtitleAspectTest,
    ::testing::Values(AspectCase{"AvcSquareFullHd", 0x1B, 1, 1, 1920, 1080, true, 16, 9},
                      AspectCase{"AvcSixteenElevenSd", 0x1B, 16, 11, 720, 576, true, 349, 192},
                      AspectCase{"Mpeg2SixteenNine", 0x02, 16, 9, 720, 576, true, 16, 9},
                      AspectCase{"Mpeg1AsItIs", 0x01, 4, 3, 352, 240, true, 4, 3},
                      AspectCase{"AvcUnknownAspect", 0x1B, 0, 0, 720, 576, false, 0, 0},
                      AspectCase{"AvcNoHeight", 0x1B, 1, 1, 720, 0, false, 0, 0},
                      AspectCase{"OtherType", 0x03, 4, 3, 0, 0, false, 0, 0},
                      AspectCase{"Huge", 0x1B, 65535, 1, 65535, 1, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velvica
