// Cross-check against libavcodec's DVB subtitle decoder on the same PES payloads: the same
// rectangles, nothing drawn outside them, and the same colours within the two decoders'
// rounding. libavcodec converts CLUT entries as studio-range BT.601 (Y 16-235) where the
// decoder here takes them as full range, so for defined CLUTs our colour c is compared after
// the same expansion, clamp(round((c - 16) * 255 / 219)); the default CLUTs are compared as
// they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "filter/dvbsub/dvb_sub_decoder.h"
#include "tests/dvbsub/av_dvbsub_decoder.h"
#include "tests/dvbsub/segment_builder.h"
#include "tools/dvbsub_encoder/subtitle_encoder.h"

namespace velvica::dvbsub {
namespace {

using namespace testing;
namespace enc = dvbsub_encoder;

// Running figures over all cases, printed once when the suite ends. A case adds to them only at
// its very end, so one stopped early by a failed ASSERT is not counted.
struct Totals {
    int cases = 0;
    int rects = 0;
    std::size_t pixels = 0;
    int max_colour = 0;
    int max_alpha = 0;
};
Totals totals;

// The outcome for one display set. The differences are the largest seen for a single pixel and
// channel, not averages, so one wrong pixel is enough to fail a case.
struct Comparison {
    int rects = 0;
    std::size_t pixels = 0;
    std::size_t opaque = 0;  // pixels where either decoder drew something visible
    int max_colour = 0;
    int max_alpha = 0;
    std::size_t drawn_outside = 0;
};

// Stretches studio range to full range: 16 becomes 0, 235 becomes 255, and 126 becomes 110 x 255 /
// 219 = 128.1, so 128. Values below 16 would turn negative and above 235 would pass 255, hence the
// clamp.
int Expand(int channel) {
    return std::clamp(static_cast<int>(std::lround((channel - 16) * 255.0 / 219.0)), 0, 255);
}

// Works in two passes. The first walks the libavcodec rectangles, compares each pixel with ours
// and marks it as covered; the second looks for visible pixels of ours that no rectangle covered.
// Without the second, something drawn in the wrong place would go unnoticed.
Comparison Compare(const std::vector<AvRect>& rects, const CDvbSubDecoder& ours,
                   bool studio_range) {
    Comparison result;
    std::vector<bool> covered(static_cast<std::size_t>(kPictureWidth) * kPictureHeight, false);
    for (const AvRect& rect : rects) {
        ++result.rects;
        for (int y = 0; y < rect.h; ++y) {
            for (int x = 0; x < rect.w; ++x) {
                // The rectangles count columns from the left edge of the display area, while our
                // picture has a margin before it, so kDisplayLeft is added. Lines need no such
                // shift.
                const int column = kDisplayLeft + rect.x + x;
                const int line = rect.y + y;
                // Parts reaching beyond our picture are left out of the pixel count as well as of
                // the comparison; reading them would index past the end of covered.
                if (column >= kPictureWidth || line >= kPictureHeight)
                    continue;
                covered[static_cast<std::size_t>(line) * kPictureWidth + column] = true;
                // The rectangle stores one index for each pixel, and its palette holds colours
                // with alpha in the top byte, then red, green and blue.
                const std::uint32_t theirs =
                    rect.palette[rect.indices[static_cast<std::size_t>(y) * rect.w + x]];
                const Colour mine = ours.Pixel(column, line);
                ++result.pixels;
                // Alpha is compared before the transparency test below, so a pixel that is visible
                // in only one decoder still counts as a difference.
                const int alpha_diff = std::abs(static_cast<int>(theirs >> 24) - Alpha(mine));
                result.max_alpha = std::max(result.max_alpha, alpha_diff);
                if ((theirs >> 24) == 0 && Alpha(mine) == 0)
                    continue;  // transparent in both: the colour does not matter
                ++result.opaque;
                const int channels[3][2] = {{static_cast<int>((theirs >> 16) & 0xFF), Red(mine)},
                                            {static_cast<int>((theirs >> 8) & 0xFF), Green(mine)},
                                            {static_cast<int>(theirs & 0xFF), Blue(mine)}};
                for (const auto& [their, my] : channels) {
                    // Only our value is expanded, since libavcodec has already done so for its
                    // own. With the default CLUTs both sides are compared unchanged.
                    const int expected = studio_range ? Expand(my) : my;
                    result.max_colour = std::max(result.max_colour, std::abs(their - expected));
                }
            }
        }
    }
    for (int line = 0; line < kPictureHeight; ++line) {
        for (int column = 0; column < kPictureWidth; ++column) {
            if (!covered[static_cast<std::size_t>(line) * kPictureWidth + column] &&
                Alpha(ours.Pixel(column, line)) != 0)
                ++result.drawn_outside;
        }
    }
    return result;
}

// One display set and what is expected of it. The payload is a function rather than finished
// bytes, so that it is built while its test runs and an encoder failure is reported against that
// test, not during registration.
struct CrossCase {
    const char* name;
    std::function<Bytes()> payload;
    bool studio_range;     // a CLUT defined in the stream (else the default CLUTs)
    int colour_tolerance;  // greys: rounding only; colours: also the chroma scaling
    int rects;
};

// Parameterised tests are listed by the case's name.
void PrintTo(const CrossCase& c, std::ostream* os) {
    *os << c.name;
}

// The suite tear-down is static and runs once after the last case, which makes it the place to
// print the totals.
class DvbSubAvCrossCheckTest : public ::testing::TestWithParam<CrossCase> {
public:
    static void TearDownTestSuite() {
        std::cout << "[ cross-check ] " << totals.cases << " display sets, " << totals.rects
                  << " rectangles, " << totals.pixels << " pixels compared; max colour "
                  << "difference " << totals.max_colour << ", max alpha difference "
                  << totals.max_alpha << "\n";
    }
};

// Decodes one payload with both decoders, then checks the rectangles before the pixels, as the
// pixel comparison relies on the libavcodec rectangles for its positions. Both decoders are
// created anew for each case, so no region or CLUT of an earlier one can hide a missing segment.
TEST_P(DvbSubAvCrossCheckTest, SameRectanglesAndColours) {
    const CrossCase& c = GetParam();
    const Bytes payload = c.payload();
    AvDvbSubDecoder theirs;
    ASSERT_TRUE(theirs.ok()) << "libavcodec has no DVB subtitle decoder";
    std::vector<AvRect> rects;
    ASSERT_TRUE(theirs.Decode(payload, rects));

    CDvbSubDecoder ours;
    const std::uint8_t* picture = nullptr;
    std::uint8_t time_out = 0;
    ASSERT_EQ(ours.DecodeSegments(payload.data(), payload.size(), kPage, kPage, picture, time_out),
              CDvbSubDecoder::kDisplaySetComplete);

    // The rectangles are the page's regions.
    ASSERT_EQ(static_cast<int>(rects.size()), c.rects);
    for (const AvRect& rect : rects) {
        bool found = false;
        for (std::uint8_t i = 0; i < ours.Page().placement_count; ++i) {
            const RegionPlacement& placement = ours.Page().placements[i];
            const SubRegion* region = ours.FindRegion(placement.region_id);
            // Position comes from the page and size from the region, so both are needed for a
            // match. The order of the rectangles is not compared. FindRegion may return null,
            // which is tested before its size is read.
            found = found || (region != nullptr && placement.horizontal_address == rect.x &&
                              placement.vertical_address == rect.y &&
                              region->region_width == rect.w && region->region_height == rect.h);
        }
        EXPECT_TRUE(found) << rect.x << "," << rect.y << " " << rect.w << "x" << rect.h;
    }

    const Comparison result = Compare(rects, ours, c.studio_range);
    EXPECT_EQ(result.drawn_outside, 0u);
    // Two blank pictures would agree perfectly, so at least one visible pixel is required.
    EXPECT_GT(result.opaque, 0u);
    EXPECT_LE(result.max_alpha, 1);
    EXPECT_LE(result.max_colour, c.colour_tolerance);
    std::cout << "[ cross-check ] " << c.name << ": " << result.rects << " rectangles, "
              << result.pixels << " pixels (" << result.opaque << " visible), max colour "
              << "difference " << result.max_colour << ", max alpha difference " << result.max_alpha
              << "\n";
    ++totals.cases;
    totals.rects += result.rects;
    totals.pixels += result.pixels;
    totals.max_colour = std::max(totals.max_colour, result.max_colour);
    totals.max_alpha = std::max(totals.max_alpha, result.max_alpha);
}

// A page made by the encoder.
std::function<Bytes()> Encoded(int depth, int colours, enc::Rgba text, enc::Rgba outline,
                               std::vector<std::string> lines) {
    // Captures by value, because the lambda runs long after the arguments of Encoded are gone.
    return [=] {
        enc::EncoderOptions options;
        options.depth_bits = depth;
        options.colours = colours;
        options.style.text_colour = text;
        options.style.outline_colour = outline;
        std::string error;
        std::unique_ptr<enc::SubtitleEncoder> encoder = enc::SubtitleEncoder::Open(options, error);
        if (!encoder) {
            // ADD_FAILURE is used because the fatal ASSERT macros need a function returning void.
            // The empty payload merely lets the function return; the case has already failed.
            ADD_FAILURE() << error;
            return Bytes{};
        }
        return encoder->EncodePage(lines, 5).payload;
    };
}

// Lines of every code of the width in turn, each code 3 pixels wide.
std::vector<std::vector<std::uint8_t>> Ramp(int bits, int rows, int step = 1) {
    std::vector<std::vector<std::uint8_t>> lines;
    for (int row = 0; row < rows; ++row) {
        std::vector<std::uint8_t> line;
        // Each row starts one code later and wraps round: for 2 bits, row 0 is 0, 1, 2, 3 and row
        // 1 is 1, 2, 3, 0. A step above 1 shortens the line: 8 bits with step 7 gives 37 codes, so
        // 111 pixels.
        for (int code = 0; code < (1 << bits); code += step)
            line.insert(line.end(), 3, static_cast<std::uint8_t>((code + row) % (1 << bits)));
        lines.push_back(line);
    }
    return lines;
}

// One region of `depth` holding one object of `bits`-bit codes, 2 columns wider than its
// lines; no CLUT segment when `clut` is empty.
std::function<Bytes()> Handmade(std::uint8_t depth, int bits, int step, Bytes maps,
                                std::optional<enc::ClutDefinition> clut) {
    return [=] {
        const std::vector<std::vector<std::uint8_t>> top = Ramp(bits, 3, step);
        // The larger step makes these lines shorter and different from the top ones, so mixing up
        // the two fields would show. With 2 bits and step 1, the top lines are 12 pixels long, the
        // bottom ones 6 and the region 14.
        const std::vector<std::vector<std::uint8_t>> bottom = Ramp(bits, 3, step + 1);
        const auto width = static_cast<std::uint16_t>(top[0].size() + 2);
        // The object number 9 must match the one given to PixelObject below, and the 2 before it
        // matches clut_id in ColourClut. The height of 6 takes the three top and three bottom
        // lines.
        enc::RegionComposition region = RegionWithObject(1, width, 6, depth, 2, 9);
        // The lines do not reach the right edge of the region, so the background is filled to give
        // the uncovered columns a defined value.
        region.fill = true;
        // Without the CLUT segment the region refers to a CLUT that the stream never defines, so
        // both decoders fall back on their default colours. Such cases need studio_range false.
        if (clut) {
            return Payload(
                {Page(5, {{1, 100, 300}}), Region(region), Clut(*clut),
                 Object(PixelObject(9, Lines(bits, top, maps), Lines(bits, bottom, maps))), End()});
        }
        return Payload({Page(5, {{1, 100, 300}}), Region(region),
                        Object(PixelObject(9, Lines(bits, top, maps), Lines(bits, bottom, maps))),
                        End()});
    };
}

// A CLUT with colours: entry e has Y, Cr and Cb spread over the studio range and some
// transparency; every other entry in reduced range (never the last, which libavcodec would
// not read).
enc::ClutDefinition ColourClut(int entries, std::uint8_t flags) {
    enc::ClutDefinition clut;
    clut.clut_id = 2;
    for (int e = 0; e < entries; ++e) {
        enc::ClutEntry entry;
        entry.entry_id = static_cast<std::uint8_t>(e);
        entry.flags = flags;
        // Even entries use full range and odd ones reduced range. The last index is odd for 4, 16
        // and 256 entries, so it needs the extra condition.
        entry.full_range = e % 2 == 0 || e == entries - 1;
        // Entry 0 gets Y = 0, which DVB defines as fully transparent. The others lie between 40
        // and 219: entry 1 has 77, and entry 5 has 40 + 185 % 180 = 45.
        entry.y = static_cast<std::uint8_t>(e == 0 ? 0 : 40 + (e * 37) % 180);
        entry.cr = static_cast<std::uint8_t>(64 + (e * 53) % 128);
        entry.cb = static_cast<std::uint8_t>(64 + (e * 29) % 128);
        // Transparency cycles through 0, 64 and 128, where 0 is opaque.
        entry.t = static_cast<std::uint8_t>(e % 3 == 0 ? 0 : (e % 3) * 64);
        // Reduced range transmits only 6 bits of Y, 4 each of Cr and Cb and 2 of T. Clearing the
        // lower bits here keeps the entry equal to what the stream can carry: for entry 1, Y goes
        // from 77 to 76 and Cr from 117 to 112. Y stays at 40 or more, so no entry turns
        // transparent by accident.
        if (!entry.full_range) {
            entry.y &= 0xFC;
            entry.cr &= 0xF0;
            entry.cb &= 0xF0;
            entry.t &= 0xC0;
        }
        clut.entries.push_back(entry);
    }
    return clut;
}

Bytes MapTable2To4() {
    return {0x20, 0x3C, 0x9F};  // 3, 12, 9, 15
}
Bytes MapTable2To8() {
    return {0x21, 0x10, 0x2A, 0x80, 0xF5};
}
Bytes MapTable4To8() {
    // The type byte is followed by one entry for each 4-bit code, falling from 255 for code 0 by
    // 13 each time to 60 for code 15. The descending order makes a table that was ignored show up
    // as wrong colours.
    Bytes table{0x22};
    for (int i = 0; i < 16; ++i)
        table.push_back(static_cast<std::uint8_t>(255 - 13 * i));
    return table;
}

const enc::Rgba kWhite{255, 255, 255, 255};
const enc::Rgba kBlack{0, 0, 0, 255};
// Unlike white and black, these carry chroma, so the cases using them allow a colour difference of
// 6 instead of 1.
const enc::Rgba kYellow{255, 230, 0, 255};
const enc::Rgba kBlue{20, 40, 160, 255};

// The first argument of Handmade is the region depth as DVB codes it, 1, 2 or 3 for 2, 4 or 8
// bits, and the second the bits of the object's codes; where they differ, the codes go through a
// map table. The 8-bit cases use steps 7 and 5 because a full ramp of 256 x 3 = 768 pixels would
// be wider than the 720-pixel display.
INSTANTIATE_TEST_SUITE_P(Cases, DvbSubAvCrossCheckTest,
                         ::
                             testing::
                                 Values(
                                     CrossCase{
                                         "Encoder2Bit",
                                         Encoded(2, 4, kWhite, kBlack, {"Velvica", "zwei Zeilen"}),
                                         true, 1, 1},
                                     CrossCase{"Encoder4Bit",
                                               Encoded(4, 16, kWhite, kBlack, {"Ägypten gy"}), true,
                                               1, 1},
                                     CrossCase{"Encoder4BitFourColours",
                                               Encoded(4, 4, kWhite, kBlack, {"four colours"}),
                                               true, 1, 1},
                                     CrossCase{
                                         "Encoder8Bit",
                                         Encoded(8, 16, kWhite, kBlack, {"eight bits", "2nd"}),
                                         true, 1, 1},
                                     CrossCase{"Encoder4BitYellowOnBlue",
                                               Encoded(4, 16, kYellow, kBlue, {"Yellow text"}),
                                               true, 6, 1},
                                     CrossCase{"Encoder8BitYellowOnBlue",
                                               Encoded(8, 4, kYellow, kBlue, {"Yellow, 4 colours"}),
                                               true, 6, 1},
                                     CrossCase{"DefaultClut2Bit",
                                               Handmade(1, 2, 1, {}, std::nullopt), false, 1, 1},
                                     CrossCase{"DefaultClut4Bit",
                                               Handmade(2, 4, 1, {}, std::nullopt), false, 1, 1},
                                     CrossCase{"DefaultClut8Bit",
                                               Handmade(3, 8, 7, {}, std::nullopt), false, 1, 1},
                                     CrossCase{"TwoBitIn4BitRegion",
                                               Handmade(2, 2, 1, {}, std::nullopt), false, 1, 1},
                                     CrossCase{
                                         "TwoBitIn8BitRegion", Handmade(3, 2, 1, {}, std::nullopt),
                                         false, 1, 1},
                                     CrossCase{
                                         "FourBitIn8BitRegion", Handmade(3, 4, 1, {}, std::nullopt),
                                         false, 1, 1},
                                     CrossCase{
                                         "MapTable2To4",
                                         Handmade(2, 2, 1, MapTable2To4(), std::nullopt), false, 1,
                                         1},
                                     CrossCase{
                                         "MapTable2To8",
                                         Handmade(3, 2, 1, MapTable2To8(), std::nullopt), false, 1,
                                         1},
                                     CrossCase{
                                         "MapTable4To8",
                                         Handmade(3, 4, 1, MapTable4To8(), std::nullopt), false, 1,
                                         1},
                                     CrossCase{
                                         "ColourClut2Bit", Handmade(1, 2, 1, {}, ColourClut(4, enc::kClutFlag2Bit)),
                                         true,
                                         6, 1},
                                     CrossCase{
                                         "ColourClut4Bit", Handmade(2, 4, 1, {}, ColourClut(16, enc::kClutFlag4Bit)), true, 6, 1},
                                     CrossCase{
                                         "ColourClut8Bit", Handmade(3, 8, 5, {}, ColourClut(256, enc::kClutFlag8Bit)), true, 6, 1},
                                     CrossCase{
                                         "TwoRegions",
                                         [] {
                                             // Two regions of different size share one CLUT, and
                                             // both must come back as rectangles. The ramps give 6
                                             // codes, so 18 of 20 columns, on the left and 8
                                             // codes, so 24 of 30, on the right. Object numbers 7
                                             // and 8 have to agree with the PixelObject calls
                                             // below.
                                             enc::RegionComposition left =
                                                 RegionWithObject(1, 20, 4, 2, 2, 7);
                                             enc::RegionComposition right =
                                                 RegionWithObject(2, 30, 2, 2, 2, 8);
                                             left.fill = right.fill = true;
                                             return Payload(
                                                 {Page(3, {{1, 40, 400}, {2, 500, 450}}),
                                                  Region(left), Region(right),
                                                  Clut(ColourClut(16, enc::kClutFlag4Bit)),
                                                  Object(PixelObject(7, Lines(4, Ramp(4, 2, 3)))),
                                                  Object(PixelObject(8, Lines(4, Ramp(4, 1, 2)))),
                                                  End()});
                                         },
                                         true, 6, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velvica::dvbsub
