// The subtitle encoder against the decoder: code strings of every kind round-trip, and pages
// made by the encoder at each pixel depth decode to the bitmaps it drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "filter/dvbsub/dvb_sub_decoder.h"
#include "filter/dvbsub/pixel_block.h"
#include "tools/dvbsub_encoder/drawn_picture.h"
#include "tools/dvbsub_encoder/palette.h"
#include "tools/dvbsub_encoder/pixel_coder.h"
#include "tools/dvbsub_encoder/subtitle_encoder.h"

namespace velvica::dvbsub_encoder {
namespace {

// Lines of random runs (lengths 1 to 300, every code of the width) round-trip through the
// decoder's code-string reader: every run-length form is exercised.
TEST(DvbSubCodeStringRoundTripTest, EveryWidthDecodesToTheSameCodes) {
    std::mt19937 random(20240601);
    for (const int bits : {2, 4, 8}) {
        dvbsub::ClutEntries entries{};
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i] = 0xFF000000u | static_cast<dvbsub::Colour>(i);
        for (int trial = 0; trial < 200; ++trial) {
            std::vector<std::uint8_t> codes;
            // The loop ends with 700 to 999 codes, so the resize below can only cut, not pad with
            // zeros. The cut may fall inside a run, and neighbouring runs may draw the same code
            // and merge into one longer than 300.
            while (codes.size() < 700) {
                const int length = std::uniform_int_distribution<int>(1, 300)(random);
                const auto code = static_cast<std::uint8_t>(
                    std::uniform_int_distribution<int>(0, (1 << bits) - 1)(random));
                codes.insert(codes.end(), static_cast<std::size_t>(length), code);
            }
            // At most 700 pixels keeps the line under the 768 at which the decoder drops it, and
            // leaves a column after the last pixel for the final check.
            codes.resize(std::uniform_int_distribution<std::size_t>(1, 700)(random));
            Bytes block;
            AppendCodeString(block, codes.data(), static_cast<int>(codes.size()), bits);
            // 0xF0 ends the object line. The decoder draws its buffered pixels only at this code,
            // so without it the picture would stay empty.
            block.push_back(0xF0);

            dvbsub::SubtitlePicture picture;
            dvbsub::ObjectDraw draw;
            draw.picture = &picture;
            draw.display_x = -dvbsub::kDisplayLeft;  // the line starts at picture column 0
            // The CLUT has as many entries as the code width can name (4, 16 or 256), so no code
            // is mapped or reduced on its way to a colour.
            draw.clut = dvbsub::ClutView{entries.data(), static_cast<std::uint16_t>(1 << bits)};
            dvbsub::ObjectLine line;
            dvbsub::DecodePixelBlock(block.data(), block.size(), 0, draw, line);
            for (std::size_t x = 0; x < codes.size(); ++x) {
                ASSERT_EQ(picture.Pixel(static_cast<int>(x), 0) & 0xFF, codes[x])
                    << bits << "-bit, trial " << trial << ", pixel " << x;
            }
            // The column after the last code must be untouched: a final run coded one pixel too
            // long would pass the loop above and fail here.
            ASSERT_EQ(dvbsub::Alpha(picture.Pixel(static_cast<int>(codes.size()), 0)), 0);
        }
    }
}

TEST(DvbSubClutEntryTest, StudioRangeWithTransparency) {
    struct Case {
        Rgba colour;
        std::uint8_t y, cr, cb, t;
    };
    // T is 255 minus alpha, so 64 gives 191. White lands on Y 235 and black on Y 16. With alpha 0
    // the colour is dropped altogether: Y is 0 and both chroma values are the neutral 128,
    // although the input is a red.
    const Case cases[] = {
        {{255, 255, 255, 255}, 235, 128, 128, 0}, {{0, 0, 0, 255}, 16, 128, 128, 0},
        {{255, 0, 0, 255}, 81, 240, 90, 0},       {{0, 0, 0, 64}, 16, 128, 128, 191},
        {{200, 10, 10, 0}, 0, 128, 128, 255},
    };
    for (const Case& c : cases) {
        const ClutEntry entry = ClutEntryFor(c.colour, 7, kClutFlag4Bit);
        EXPECT_EQ(entry.y, c.y);
        EXPECT_EQ(entry.cr, c.cr);
        EXPECT_EQ(entry.cb, c.cb);
        EXPECT_EQ(entry.t, c.t);
        EXPECT_EQ(entry.entry_id, 7);
    }
}

TEST(DvbSubPaletteTest, QuantisesToTheNearestColour) {
    const std::vector<Rgba> palette = MakePalette(4, {255, 255, 0, 255}, {0, 0, 0, 255});
    ASSERT_EQ(palette.size(), 4u);
    RgbaImage image;
    image.width = 4;
    image.height = 1;
    // Alpha matters as well as colour: the last pixel is exactly the palette's yellow, but its
    // alpha of 20 sends it to transparent entry 0. Near-black goes to entry 1 and near-yellow to
    // the last entry, 3.
    image.pixels = {{0, 0, 0, 0}, {250, 250, 10, 255}, {10, 10, 10, 240}, {255, 255, 0, 20}};
    const IndexedImage indices = Quantise(image, palette);
    EXPECT_EQ(indices.indices, (std::vector<std::uint8_t>{0, 3, 1, 0}));
    EXPECT_EQ(MakePalette(16, {255, 255, 255, 255}, {0, 0, 0, 255}).size(), 16u);
}

struct PageCase {
    const char* name;
    int depth;
    int colours;
    Rgba text;
};

// Parameterised tests are listed by the case's name.
void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.name;
}

class DvbSubEncodedPageTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(DvbSubEncodedPageTest, DecodesToTheBitmapTheEncoderDrew) {
    const PageCase& c = GetParam();
    EncoderOptions options;
    options.depth_bits = c.depth;
    options.colours = c.colours;
    options.style.text_colour = c.text;
    std::string error;
    std::unique_ptr<SubtitleEncoder> encoder = SubtitleEncoder::Open(options, error);
    ASSERT_TRUE(encoder) << error;

    const EncodedPage page = encoder->EncodePage({"Velvica Ägypten", "zweite Zeile, gy"}, 4);
    ASSERT_TRUE(page.has_region);
    dvbsub::CDvbSubDecoder decoder;
    const std::uint8_t* picture = nullptr;
    std::uint8_t time_out = 0;
    ASSERT_EQ(
        decoder.DecodeSegments(page.payload.data(), page.payload.size(), 1, 1, picture, time_out),
        dvbsub::CDvbSubDecoder::kDisplaySetComplete);
    EXPECT_EQ(time_out, 4);

    // The picture is BGRA, the drawn bitmap RGBA.
    const std::vector<std::uint8_t> drawn = DrawnPictureRgba(page);
    std::size_t differing = 0, opaque = 0;
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i < dvbsub::kPictureBytes; i += 4) {
        const bool same = picture[i] == drawn[i + 2] && picture[i + 1] == drawn[i + 1] &&
                          picture[i + 2] == drawn[i] && picture[i + 3] == drawn[i + 3];
        differing += same ? 0 : 1;
        if (drawn[i + 3] == 255)
            ++opaque;
        colours.insert(static_cast<std::uint32_t>(drawn[i]) << 24 | drawn[i + 1] << 16 |
                       drawn[i + 2] << 8 | drawn[i + 3]);
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(opaque, 1000u);  // the text is there
    // A 4-colour page must show four different values, the transparent background included. With
    // 16 colours, 8 are enough, as a text need not hit every shade.
    EXPECT_GE(colours.size(), static_cast<std::size_t>(c.colours == 4 ? 4 : 8));
    EXPECT_GE(page.x, 0);
    EXPECT_LE(page.x + page.indices.width, dvbsub::kDisplayWidth);
    // The two fields take alternate lines, so an even height gives both the same number.
    EXPECT_EQ(page.indices.height % 2, 0);

    // The display set that ends the cue clears it.
    const EncodedPage clear = encoder->EncodeClear();
    // The same decoder still holds the page checked above, so an all-zero picture here means that
    // the clear removed it.
    decoder.DecodeSegments(clear.payload.data(), clear.payload.size(), 1, 1, picture, time_out);
    EXPECT_TRUE(std::all_of(picture, picture + dvbsub::kPictureBytes,
                            [](std::uint8_t b) { return b == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DvbSubEncodedPageTest,
    ::testing::Values(PageCase{"TwoBit", 2, 4, {255, 255, 255, 255}},
                      PageCase{"FourBit", 4, 16, {255, 255, 255, 255}},
                      PageCase{"FourBitFourColours", 4, 4, {255, 255, 255, 255}},
                      PageCase{"EightBit", 8, 16, {255, 255, 255, 255}},
                      PageCase{"EightBitFourColoursYellow", 8, 4, {255, 230, 0, 255}},
                      PageCase{"FourBitYellow", 4, 16, {255, 230, 0, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DvbSubEncoderTest, RejectsImpossibleOptions) {
    struct Case {
        int depth;
        int colours;
    };
    // 3 is no valid depth, and 16 colours do not fit 2-bit codes. 8 colours would fit 4-bit codes
    // but are refused too: the palette size has to be a supported one.
    for (const Case c : {Case{3, 4}, Case{2, 16}, Case{4, 8}}) {
        EncoderOptions options;
        options.depth_bits = c.depth;
        options.colours = c.colours;
        std::string error;
        EXPECT_FALSE(SubtitleEncoder::Open(options, error)) << c.depth << "/" << c.colours;
        EXPECT_FALSE(error.empty());
    }
}

TEST(DvbSubEncoderTest, CuesBecomeAPageAndAClearEach) {
    EncoderOptions options;
    std::string error;
    std::unique_ptr<SubtitleEncoder> encoder = SubtitleEncoder::Open(options, error);
    ASSERT_TRUE(encoder) << error;
    // The cues are listed out of time order, and the results are expected in order: the encoder
    // has to sort them before it can see that the second overlaps the first.
    const std::vector<Cue> cues = {
        {3000, 3500, {"third"}},
        {0, 2400, {"first"}},
        {2000, 2600, {"second overlaps the first"}},
        {5000, 5100, {}},  // no text: an empty page
    };
    // One second of 90 kHz ticks before the 33-bit limit. The page at 2000 ms adds 180000 ticks
    // and so gets PTS 90000 after the mask below.
    const std::int64_t start = (std::int64_t{1} << 33) - 90000;  // wraps
    const std::vector<SubtitlePes> pes = encoder->EncodeCues(cues, start);
    struct Expected {
        std::int64_t ms;
        bool region;
    };
    // The first cue is cut from 2400 to 2000 ms, where the second begins, and its clear comes
    // before that page at the same PTS. The cue without text still yields two display sets,
    // neither with a region.
    const Expected expected[] = {{0, true},    {2000, false}, {2000, true},  {2600, false},
                                 {3000, true}, {3500, false}, {5000, false}, {5100, false}};
    ASSERT_EQ(pes.size(), std::size(expected));
    for (std::size_t i = 0; i < pes.size(); ++i) {
        EXPECT_EQ(pes[i].pts, (start + expected[i].ms * 90) & ((std::int64_t{1} << 33) - 1)) << i;
        EXPECT_EQ(pes[i].page.has_region, expected[i].region) << i;
    }
    // Time-outs: whole seconds, rounded up.
    dvbsub::CDvbSubDecoder decoder;
    const std::uint8_t* picture = nullptr;
    std::uint8_t time_out = 0;
    decoder.DecodeSegments(pes[0].page.payload.data(), pes[0].page.payload.size(), 1, 1, picture,
                           time_out);
    // The time-out follows the shortened cue: 2000 ms gives 2, whereas the 2400 ms it was given
    // would round up to 3.
    EXPECT_EQ(time_out, 2);
}

}  // namespace
}  // namespace velvica::dvbsub_encoder
