// Colours of subtitle pixels: the YCrCbT conversion, the default CLUTs, the reductions and the
// colour of a code through CLUTs of each size.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "filter/dvbsub/clut_colours.h"

namespace velvica::dvbsub {
namespace {

struct ConversionCase {
    const char* name;
    std::uint8_t y, cr, cb, t;
    Colour expected;
};

// Parameterised tests are listed by the case's name.
void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

class DvbSubConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(DvbSubConversionTest, GivesThePartsFigures) {
    const ConversionCase& c = GetParam();
    EXPECT_EQ(ColourFromYCrCbT(c.y, c.cr, c.cb, c.t), c.expected) << std::hex << c.expected;
}

// Alpha is 255 - T, so T 128 gives 127, but Y 0 gives transparent black even with T 0.
// RedTruncated shows that fractions are dropped: blue is 82 + 1.772 * (90 - 128) = 14.66 and 14 is
// expected. In ClampedHigh red and blue pass 255 and are held there, while green stays in range at
// 120.
INSTANTIATE_TEST_SUITE_P(
    Cases, DvbSubConversionTest,
    ::testing::Values(
        ConversionCase{"WhiteStudioRange", 235, 128, 128, 0, MakeColour(235, 235, 235, 255)},
        ConversionCase{"TransparentByT", 200, 128, 128, 255, MakeColour(200, 200, 200, 0)},
        ConversionCase{"RedTruncated", 82, 240, 90, 0, MakeColour(239, 15, 14, 255)},
        ConversionCase{"YZeroIsTransparentBlack", 0, 240, 16, 0, kTransparent},
        ConversionCase{"ClampedHigh", 255, 255, 255, 0, MakeColour(255, 120, 255, 255)},
        ConversionCase{"ClampedLow", 16, 16, 16, 0, MakeColour(0, 134, 0, 255)},
        ConversionCase{"HalfTransparent", 128, 128, 128, 128, MakeColour(128, 128, 128, 127)}),
    [](const auto& info) { return std::string(info.param.name); });

struct DefaultCase {
    const char* name;
    int clut_bits;
    int entry;
    Colour expected;
};

// Parameterised tests are listed by the case's name.
void PrintTo(const DefaultCase& c, std::ostream* os) {
    *os << c.name;
}

class DvbSubDefaultClutTest : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DvbSubDefaultClutTest, Entry) {
    const DefaultCase& c = GetParam();
    const auto index = static_cast<std::size_t>(c.entry);
    // A width other than 2 or 4 reads the 8-bit table, so clut_bits must be 8 for those cases.
    const Colour got = c.clut_bits == 2   ? DefaultClut2Bit()[index]
                       : c.clut_bits == 4 ? DefaultClut4Bit()[index]
                                          : DefaultClut8Bit()[index];
    EXPECT_EQ(got, c.expected) << std::hex << got;
}

// In the 4-bit table entry 6 has bits 1 and 2 set, green and blue, which is cyan; entry 13 is 8 +
// 5, so red and blue at half level. In 8-bit entry 0x71 bit 0 adds 85 to red, and bits 4, 5 and 6
// add 170 to red, green and blue, giving (255, 170, 170). 0x79 sets bit 3 too, which lowers alpha
// to 128.
INSTANTIATE_TEST_SUITE_P(
    Cases, DvbSubDefaultClutTest,
    ::testing::Values(DefaultCase{"TwoBit0", 2, 0, kTransparent},
                      DefaultCase{"TwoBit1White", 2, 1, MakeColour(255, 255, 255, 255)},
                      DefaultCase{"TwoBit2Black", 2, 2, MakeColour(0, 0, 0, 255)},
                      DefaultCase{"TwoBit3Grey", 2, 3, MakeColour(128, 128, 128, 255)},
                      DefaultCase{"FourBit0", 4, 0, kTransparent},
                      DefaultCase{"FourBit1Red", 4, 1, MakeColour(255, 0, 0, 255)},
                      DefaultCase{"FourBit6Cyan", 4, 6, MakeColour(0, 255, 255, 255)},
                      DefaultCase{"FourBit8Black", 4, 8, MakeColour(0, 0, 0, 255)},
                      DefaultCase{"FourBit13HalfMagenta", 4, 13, MakeColour(128, 0, 128, 255)},
                      DefaultCase{"EightBit0", 8, 0x00, kTransparent},
                      DefaultCase{"EightBit5QuarterMagenta", 8, 0x05, MakeColour(255, 0, 255, 64)},
                      DefaultCase{"EightBit08HalfBlack", 8, 0x08, MakeColour(0, 0, 0, 128)},
                      DefaultCase{"EightBit10", 8, 0x10, MakeColour(170, 0, 0, 255)},
                      DefaultCase{"EightBit71", 8, 0x71, MakeColour(255, 170, 170, 255)},
                      DefaultCase{"EightBit79Half", 8, 0x79, MakeColour(255, 170, 170, 128)},
                      DefaultCase{"EightBit80", 8, 0x80, MakeColour(127, 127, 127, 255)},
                      DefaultCase{"EightBit87", 8, 0x87, MakeColour(170, 170, 170, 255)},
                      DefaultCase{"EightBit88Black", 8, 0x88, MakeColour(0, 0, 0, 255)},
                      DefaultCase{"EightBitFF", 8, 0xFF, MakeColour(128, 128, 128, 255)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DvbSubReductionTest, NarrowCodesAsTheTablesSay) {
    struct Case {
        std::uint8_t code;
        std::uint8_t four_to_two;  // of the code's low 4 bits
        std::uint8_t eight_to_two;
        std::uint8_t eight_to_four;
    };
    // In both reductions to 2 bits the top bit gives 2 and any of the next three bits gives 1. For
    // 0x99 the high half is 1001, so the result is 2 + 1 = 3, and the low half gives the same. The
    // reduction to 4 bits keeps the high half, so 0x8F becomes 8.
    const Case cases[] = {
        {0x00, 0, 0, 0}, {0x01, 1, 0, 0},  {0x07, 1, 0, 0},  {0x08, 2, 0, 0},
        {0x0F, 3, 0, 0}, {0x10, 0, 1, 1},  {0x70, 0, 1, 7},  {0x80, 0, 2, 8},
        {0x8F, 3, 2, 8}, {0xC0, 0, 3, 12}, {0xFF, 3, 3, 15}, {0x99, 3, 3, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Reduce4To2(c.code & 0x0F), c.four_to_two) << int{c.code};
        EXPECT_EQ(Reduce8To2(c.code), c.eight_to_two) << int{c.code};
        EXPECT_EQ(Reduce8To4(c.code), c.eight_to_four) << int{c.code};
    }
}

// A CLUT whose entry i is a colour that names i.
ClutEntries MarkerEntries() {
    // Entry i carries i + 1 in its low 24 bits: entry 0 is 0xFF000001 and entry 255 is 0xFF000100.
    // EntryOf takes the 1 off again.
    ClutEntries entries{};
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] = 0xFF000000u | static_cast<Colour>(i + 1);
    return entries;
}

// Turns a marker colour back into its entry number: 0xFF000078 gives 0x77. Transparent black has
// no entry and gives -1, which the cases use for codes that find no colour.
int EntryOf(Colour colour) {
    return colour == kTransparent ? -1 : static_cast<int>(colour & 0xFFFFFF) - 1;
}

struct CodeCase {
    const char* name;
    std::uint16_t clut_size;
    int code_bits;
    std::uint8_t code;
    int entry;  // -1: transparent black
};

// Parameterised tests are listed by the case's name.
void PrintTo(const CodeCase& c, std::ostream* os) {
    *os << c.name;
}

class DvbSubCodeColourTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(DvbSubCodeColourTest, PicksTheEntry) {
    const CodeCase& c = GetParam();
    // ClutView is given a pointer to the entries, so they have to outlive the call. Being static,
    // they are also built once for all the cases.
    static const ClutEntries entries = MarkerEntries();
    EXPECT_EQ(EntryOf(CodeColour(ClutView{entries.data(), c.clut_size}, c.code, c.code_bits,
                                 MapTables{})),
              c.entry);
}

// With default map tables, codes wider than the CLUT are reduced and narrower ones widened.
// FourBitIn4 reduces 9 (1001) to 3, EightBitIn16 keeps the high half of 0xAB, which is 10, and
// TwoBitIn256 widens 1 to 0x77. A size other than 4, 16 or 256 gives transparent black, as 17 and
// 0 show.
INSTANTIATE_TEST_SUITE_P(
    Cases, DvbSubCodeColourTest,
    ::testing::Values(
        CodeCase{"TwoBitIn4", 4, 2, 3, 3}, CodeCase{"FourBitIn4", 4, 4, 9, 3},
        CodeCase{"FourBitIn4Low", 4, 4, 6, 1}, CodeCase{"EightBitIn4", 4, 8, 0x90, 3},
        CodeCase{"EightBitIn4Zero", 4, 8, 0x0F, 0}, CodeCase{"TwoBitIn16", 16, 2, 1, 7},
        CodeCase{"TwoBitIn16Two", 16, 2, 2, 8}, CodeCase{"FourBitIn16", 16, 4, 13, 13},
        CodeCase{"EightBitIn16", 16, 8, 0xAB, 10}, CodeCase{"TwoBitIn256", 256, 2, 1, 0x77},
        CodeCase{"TwoBitIn256Three", 256, 2, 3, 0xFF}, CodeCase{"FourBitIn256", 256, 4, 5, 0x55},
        CodeCase{"EightBitIn256", 256, 8, 0xC3, 0xC3},
        CodeCase{"OddSizeIsTransparent", 17, 4, 3, -1},
        CodeCase{"EmptyIsTransparent", 0, 2, 1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameterised tests are registered as Cases/DvbSubCodeColourTest, so this plain TEST makes a
// suite of its own under the bare name.
TEST(DvbSubCodeColourTest, MapTablesReplaceTheDefaults) {
    static const ClutEntries entries = MarkerEntries();
    MapTables maps;
    // The code is the index into its table: 2-bit code 1 reads two_to_four[1], which is 14, and
    // code 3 reads two_to_eight[3], which is 0x40. These values differ from the default 7 and
    // 0xFF, so a table that was ignored would show.
    maps.two_to_four = {15, 14, 13, 12};
    maps.two_to_eight = {0x10, 0x20, 0x30, 0x40};
    maps.four_to_eight[5] = 0xE5;
    EXPECT_EQ(EntryOf(CodeColour(ClutView{entries.data(), 16}, 1, 2, maps)), 14);
    EXPECT_EQ(EntryOf(CodeColour(ClutView{entries.data(), 256}, 3, 2, maps)), 0x40);
    EXPECT_EQ(EntryOf(CodeColour(ClutView{entries.data(), 256}, 5, 4, maps)), 0xE5);
    // A 4-entry CLUT takes 2-bit codes as they are.
    EXPECT_EQ(EntryOf(CodeColour(ClutView{entries.data(), 4}, 1, 2, maps)), 1);
}

}  // namespace
}  // namespace velvica::dvbsub
