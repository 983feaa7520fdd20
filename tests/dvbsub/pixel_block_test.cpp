// Pixel-data sub-blocks: the three code-string syntaxes, map tables, end of line, the line
// buffer's 768-pixel limit and the picture's edges.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "filter/dvbsub/pixel_block.h"
#include "filter/dvbsub/subtitle_picture.h"
#include "tests/demux/bit_writer.h"

namespace velvica::dvbsub {
namespace {

using demux::testing::BitWriter;
using Bytes = std::vector<std::uint8_t>;

// Entry i of the test CLUT is an opaque colour that names i, so that colour 0 differs from
// the picture's untouched transparent pixels.
const ClutEntries& MarkerEntries() {
    // Static because a ClutView is built from the bare data pointer: the entries must outlive
    // every view the tests make of them.
    static const ClutEntries entries = [] {
        ClutEntries e{};
        for (std::size_t i = 0; i < e.size(); ++i)
            e[i] = 0xFF000000u | static_cast<Colour>(i + 1);
        return e;
    }();
    return entries;
}

// Undoes the marker's offset of one: 0xFF000078 is entry 0x77. An untouched pixel gives -1, which
// no entry can.
int EntryOf(Colour colour) {
    return colour == kTransparent ? -1 : static_cast<int>(colour & 0xFFFFFF) - 1;
}

Bytes Bits(const std::function<void(BitWriter&)>& write) {
    BitWriter w;
    write(w);
    return w.Take();
}

// The entries drawn on a picture line from display column `from`, up to the first untouched
// pixel.
std::vector<int> LineEntries(const SubtitlePicture& picture, int line, int from = 0) {
    std::vector<int> entries;
    // Column 0 of the display is picture column kDisplayLeft. The scan stops at the first gap, so
    // pixels drawn beyond one are not reported, and at most the 744 columns up to the picture's
    // right edge are.
    for (int x = kDisplayLeft + from; x < kPictureWidth; ++x) {
        const int entry = EntryOf(picture.Pixel(x, line));
        if (entry < 0)
            break;
        entries.push_back(entry);
    }
    return entries;
}

struct Run {
    int entry;
    int count;
};

std::vector<int> Expand(const std::vector<Run>& runs) {
    std::vector<int> out;
    for (const Run& run : runs)
        out.insert(out.end(), static_cast<std::size_t>(run.count), run.entry);
    return out;
}

struct StringCase {
    const char* name;
    // Decides how codes become entries: a CLUT larger than the code width sends them through a map
    // table, a smaller one reduces them, and a matching one uses them as they are.
    std::uint16_t clut_size;
    std::function<void(BitWriter&)> block;  // without the closing end-of-line code
    std::vector<Run> expected;
};

// Parameterised tests are listed by the case's name.
void PrintTo(const StringCase& c, std::ostream* os) {
    *os << c.name;
}

class DvbSubCodeStringTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(DvbSubCodeStringTest, DrawsTheLine) {
    const StringCase& c = GetParam();
    Bytes block = Bits(c.block);
    block.push_back(0xF0);
    SubtitlePicture picture;
    ObjectDraw draw;
    draw.picture = &picture;
    draw.clut = ClutView{MarkerEntries().data(), c.clut_size};
    ObjectLine line;
    DecodePixelBlock(block.data(), block.size(), 0, draw, line);
    EXPECT_EQ(LineEntries(picture, 0), Expand(c.expected));
    EXPECT_TRUE(LineEntries(picture, 1).empty());
}

// The run cases mostly use the largest length field, and the count is that field plus the form's
// shortest run. For 2-bit strings 7 + 3 = 10, 15 + 12 = 27 and 255 + 29 = 284; for 4-bit ones 7 +
// 2 = 9, 3 + 4 = 7, 15 + 9 = 24 and 255 + 25 = 280. The 8-bit length is the count itself. Strings
// end with 6, 8 or 16 zero bits for 2, 4 and 8-bit codes.
INSTANTIATE_TEST_SUITE_P(
    Cases, DvbSubCodeStringTest,
    ::testing::Values(
        StringCase{"TwoBitSingles", 4,
                   [](BitWriter& w) { w.U(8, 0x10).U(2, 1).U(2, 2).U(2, 3).U(6, 0); },
                   {{1, 1}, {2, 1}, {3, 1}}},
        StringCase{"TwoBitRun3To10", 4,
                   [](BitWriter& w) { w.U(8, 0x10).U(3, 0b001).U(3, 7).U(2, 2).U(6, 0); },
                   {{2, 10}}},
        StringCase{"TwoBitOneZeroPixel", 4,
                   [](BitWriter& w) { w.U(8, 0x10).U(2, 1).U(4, 0b0001).U(2, 2).U(6, 0); },
                   {{1, 1}, {0, 1}, {2, 1}}},
        StringCase{"TwoBitTwoZeroPixels", 4,
                   [](BitWriter& w) { w.U(8, 0x10).U(6, 0b000001).U(2, 3).U(6, 0); },
                   {{0, 2}, {3, 1}}},
        StringCase{"TwoBitRun12To27", 4,
                   [](BitWriter& w) { w.U(8, 0x10).U(6, 0b000010).U(4, 15).U(2, 3).U(6, 0); },
                   {{3, 27}}},
        StringCase{"TwoBitRun29To284", 4,
                   [](BitWriter& w) { w.U(8, 0x10).U(6, 0b000011).U(8, 255).U(2, 1).U(6, 0); },
                   {{1, 284}}},
        StringCase{"TwoBitThrough16Entries", 16,
                   [](BitWriter& w) { w.U(8, 0x10).U(2, 1).U(2, 2).U(2, 3).U(6, 0); },
                   {{7, 1}, {8, 1}, {15, 1}}},
        StringCase{"TwoBitThrough256EntriesUsesTheMap", 256,
                   [](BitWriter& w) {
                       // The default 2-to-8 table takes codes 0 to 3 to 0x00, 0x77, 0x88 and 0xFF.
                       // The first six bits are the short form for two pixels of code 0.
                       w.U(8, 0x10).U(6, 0b000001).U(2, 1).U(2, 2).U(2, 3).U(6, 0);
                   },
                   {{0, 2}, {0x77, 1}, {0x88, 1}, {0xFF, 1}}},
        StringCase{"FourBitSingles", 16, [](BitWriter& w) { w.U(8, 0x11).U(4, 1).U(4, 15).U(8, 0); },
                   {{1, 1}, {15, 1}}},
        StringCase{"FourBitZeroRun3To9", 16,
                   [](BitWriter& w) { w.U(8, 0x11).U(4, 0).U(1, 0).U(3, 7).U(4, 2).U(8, 0); },
                   {{0, 9}, {2, 1}}},
        StringCase{"FourBitRun4To7", 16,
                   [](BitWriter& w) { w.U(8, 0x11).U(4, 0).U(2, 0b10).U(2, 3).U(4, 5).U(8, 0); },
                   {{5, 7}}},
        StringCase{"FourBitOneAndTwoZeroPixels", 16,
                   [](BitWriter& w) {
                       // The short forms for one and two zero pixels stand between 9s, so that a
                       // wrong count in either shows up in its own place.
                       w.U(8, 0x11).U(4, 9).U(8, 0b00001100).U(4, 9).U(8, 0b00001101).U(4, 9);
                       w.U(8, 0);
                   },
                   {{9, 1}, {0, 1}, {9, 1}, {0, 2}, {9, 1}}},
        StringCase{"FourBitRun9To24", 16,
                   [](BitWriter& w) { w.U(8, 0x11).U(8, 0b00001110).U(4, 15).U(4, 3).U(8, 0); },
                   {{3, 24}}},
        StringCase{"FourBitRun25To280", 16,
                   [](BitWriter& w) {
                       w.U(8, 0x11).U(8, 0b00001111).U(8, 255).U(4, 2).U(8, 0);
                   },
                   {{2, 280}}},
        StringCase{"FourBitThrough4EntriesIsReduced", 4,
                   [](BitWriter& w) { w.U(8, 0x11).U(4, 6).U(4, 8).U(4, 12).U(8, 0); },
                   {{1, 1}, {2, 1}, {3, 1}}},
        StringCase{"EightBitSingles", 256,
                   [](BitWriter& w) { w.U(8, 0x12).U(8, 0x05).U(8, 0xFF).U(16, 0); },
                   {{0x05, 1}, {0xFF, 1}}},
        StringCase{"EightBitZeroRun", 256,
                   [](BitWriter& w) { w.U(8, 0x12).U(8, 0).U(1, 0).U(7, 3).U(8, 1).U(16, 0); },
                   {{0, 3}, {1, 1}}},
        StringCase{"EightBitRun", 256,
                   [](BitWriter& w) { w.U(8, 0x12).U(8, 0).U(1, 1).U(7, 127).U(8, 0x42).U(16, 0); },
                   {{0x42, 127}}},
        StringCase{"EightBitThrough16EntriesIsReduced", 16,
                   [](BitWriter& w) { w.U(8, 0x12).U(8, 0x37).U(8, 0xF0).U(16, 0); },
                   {{3, 1}, {15, 1}}},
        StringCase{"StringsFollowEachOtherOnALine", 16,
                   [](BitWriter& w) {
                       // 2-bit string of 12 bits, padded to 16, then a 4-bit string.
                       w.U(8, 0x10).U(2, 1).U(2, 1).U(2, 1).U(6, 0).U(4, 0);
                       // The second string starts on a byte boundary and goes on at pixel 3 of the
                       // same line. Code 1 means entry 7 in the 2-bit string, through the map, but
                       // entry 1 in the 4-bit one, which needs no map for 16 entries.
                       w.U(8, 0x11).U(4, 1).U(8, 0);
                   },
                   {{7, 3}, {1, 1}}},
        StringCase{"SkippedDataTypeZero", 4,
                   [](BitWriter& w) { w.U(8, 0x00).U(8, 0x10).U(2, 3).U(6, 0); }, {{3, 1}}},
        StringCase{"TwoToFourMapTable", 16,
                   [](BitWriter& w) {
                       // The four 4-bit values replace the entries for codes 0 to 3 in order, so
                       // codes 1 and 3 become 14 and 12.
                       w.U(8, 0x20).U(4, 15).U(4, 14).U(4, 13).U(4, 12);
                       w.U(8, 0x10).U(2, 1).U(2, 3).U(6, 0);
                   },
                   {{14, 1}, {12, 1}}},
        StringCase{"TwoToEightMapTable", 256,
                   [](BitWriter& w) {
                       w.U(8, 0x21).U(8, 0x10).U(8, 0x20).U(8, 0x30).U(8, 0x40);
                       w.U(8, 0x10).U(2, 2).U(6, 0b000001).U(6, 0);
                   },
                   // Run codes' colour 0 is pixel code 0, which the table maps too.
                   {{0x30, 1}, {0x10, 2}}},
        StringCase{"FourToEightMapTable", 256,
                   [](BitWriter& w) {
                       w.U(8, 0x22);
                       for (int i = 0; i < 16; ++i)
                           w.U(8, 0xF0 - i);
                       // Table entry i is 0xF0 - i, so code 1 gives 0xEF and code 15 gives 0xE1.
                       w.U(8, 0x11).U(4, 1).U(4, 15).U(8, 0);
                   },
                   {{0xEF, 1}, {0xE1, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// State lasts across Decode calls within a test: drawn pixels stay in the picture, map tables in
// the draw and buffered pixels in the line. Each test starts with fresh ones.
struct LineFixture : ::testing::Test {
    SubtitlePicture picture;
    ObjectDraw draw;
    ObjectLine line;
    LineFixture() {
        draw.picture = &picture;
        // With 256 entries the 8-bit codes from LineOf name their entries directly; tests with
        // narrower codes set a smaller CLUT.
        draw.clut = ClutView{MarkerEntries().data(), 256};
    }
    void Decode(const Bytes& block, int first_line = 0) {
        DecodePixelBlock(block.data(), block.size(), first_line, draw, line);
    }
};

// 8-bit codes: `count` pixels of entry 1 then end of string and end of line.
Bytes LineOf(int count) {
    return Bits([count](BitWriter& w) {
        w.U(8, 0x12);
        for (int left = count; left > 0;) {
            // The run form has a 7-bit length, so longer lines are split: 768 pixels become six
            // runs of 127 and one of 6. A remainder of 1 or 2 is written as single codes.
            const int run = std::min(left, 127);
            if (run >= 3)
                w.U(8, 0).U(1, 1).U(7, static_cast<std::uint64_t>(run)).U(8, 1);
            else
                for (int i = 0; i < run; ++i)
                    w.U(8, 1);
            left -= run;
        }
        w.U(16, 0).U(8, 0xF0);
    });
}

using DvbSubObjectLineTest = LineFixture;

TEST_F(DvbSubObjectLineTest, LinesOf768PixelsOrMoreAreNotDrawn) {
    struct Case {
        int pixels;
        std::size_t drawn;  // the picture keeps 768 - 24 columns right of the display's left
    };
    // 767 pixels from picture column 24 are clipped to 744, but at 768 the whole line is dropped
    // rather than clipped. The 10-pixel case comes last to show that the reused line buffer
    // recovers after an overflow.
    for (const Case c : {Case{767, 744}, Case{768, 0}, Case{900, 0}, Case{10, 10}}) {
        // Without this the 744 pixels of the first case would remain and make the dropped lines
        // look drawn.
        picture.MakeTransparent();
        Decode(LineOf(c.pixels));
        EXPECT_EQ(LineEntries(picture, 0).size(), c.drawn) << c.pixels;
    }
}

TEST_F(DvbSubObjectLineTest, FieldsTakeEvenAndOddLines) {
    Bytes block = LineOf(3);
    const Bytes again = LineOf(4);
    block.insert(block.end(), again.begin(), again.end());
    Decode(block, 0);
    Decode(block, 1);
    EXPECT_EQ(LineEntries(picture, 0).size(), 3u);
    EXPECT_EQ(LineEntries(picture, 1).size(), 3u);
    EXPECT_EQ(LineEntries(picture, 2).size(), 4u);
    EXPECT_EQ(LineEntries(picture, 3).size(), 4u);
    EXPECT_TRUE(LineEntries(picture, 4).empty());
}

TEST_F(DvbSubObjectLineTest, DrawingIsCutAtThePicturesEdges) {
    draw.display_x = 700;  // picture column 724: 44 columns left
    draw.line = 574;       // lines 574 and 576: only the first exists
    Bytes block = LineOf(100);
    const Bytes second = LineOf(100);
    block.insert(block.end(), second.begin(), second.end());
    Decode(block);
    EXPECT_EQ(LineEntries(picture, 574, 700).size(), 44u);
    EXPECT_EQ(EntryOf(picture.Pixel(kPictureWidth - 1, 574)), 1);
    // The column just left of the start must stay untouched, which pins the start to column 724
    // exactly.
    EXPECT_EQ(EntryOf(picture.Pixel(kDisplayLeft + 699, 574)), -1);

    draw.display_x = 0xFFFF + 0x0FFF;
    draw.line = 0;
    Decode(LineOf(5));
    EXPECT_TRUE(LineEntries(picture, 0).empty());
}

TEST_F(DvbSubObjectLineTest, AStringCutOffByTheBlockEndAddsNoPartialCode) {
    // 01 10, then "00 1" and a run length with no colour after it.
    const Bytes block = Bits([](BitWriter& w) { w.U(8, 0x10).U(2, 1).U(2, 2).U(3, 1).U(1, 1); });
    draw.clut = ClutView{MarkerEntries().data(), 4};
    Decode(block);
    // The two complete codes stay in the line buffer; the unfinished run adds nothing to them.
    EXPECT_EQ(line.decoded(), 2u);
    EXPECT_TRUE(LineEntries(picture, 0).empty());  // no end of line came
}

TEST_F(DvbSubObjectLineTest, AnUnknownDataTypeEndsTheBlock) {
    // The pixel is decoded, but 0x33 stops the block before the 0xF0 that would draw it. Data type
    // 0x00, by contrast, is skipped and decoding goes on.
    const Bytes block =
        Bits([](BitWriter& w) { w.U(8, 0x12).U(8, 1).U(16, 0).U(8, 0x33).U(8, 0xF0); });
    Decode(block);
    EXPECT_TRUE(LineEntries(picture, 0).empty());
}

TEST_F(DvbSubObjectLineTest, MapTablesLastForTheRestOfTheObjectOnly) {
    draw.clut = ClutView{MarkerEntries().data(), 16};
    // The 16 bits 0x1234 are the four table entries 1, 2, 3 and 4, so code 1 is drawn as entry 2.
    const Bytes top = Bits(
        [](BitWriter& w) { w.U(8, 0x20).U(16, 0x1234).U(8, 0x10).U(2, 1).U(6, 0).U(8, 0xF0); });
    const Bytes plain = Bits([](BitWriter& w) { w.U(8, 0x10).U(2, 1).U(6, 0).U(8, 0xF0); });
    Decode(top, 0);
    Decode(plain, 1);  // the bottom field of the same object keeps the table
    EXPECT_EQ(LineEntries(picture, 0), std::vector<int>{2});
    EXPECT_EQ(LineEntries(picture, 1), std::vector<int>{2});

    // The tables live in the ObjectDraw, not in the ObjectLine, which is reused here: a new draw
    // is enough to bring back the default, where code 1 is entry 7.
    ObjectDraw next;  // the next object starts from the default tables
    next.picture = &picture;
    next.clut = draw.clut;
    next.line = 10;
    DecodePixelBlock(plain.data(), plain.size(), 0, next, line);
    EXPECT_EQ(LineEntries(picture, 10), std::vector<int>{7});
}

TEST_F(DvbSubObjectLineTest, AMapTableCutOffIsNotUsed) {
    // Type 0x22 needs sixteen bytes and gets two. The table must keep its defaults as a whole,
    // without 0x11 and 0x22 in its first entries, and those bytes must not be read as pixel
    // strings or tables either.
    const Bytes block = Bits([](BitWriter& w) { w.U(8, 0x22).U(8, 0x11).U(8, 0x22); });
    Decode(block);
    EXPECT_EQ(draw.maps.four_to_eight, MapTables{}.four_to_eight);
    EXPECT_EQ(line.decoded(), 0u);
}

}  // namespace
}  // namespace velvica::dvbsub
