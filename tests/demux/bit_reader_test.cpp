/*
 * Checks how BitReader takes bit fields and Exp-Golomb codes out of a byte buffer, and how it
 * behaves at the end of the data. Fixed-width reads use hand-made bytes, while Exp-Golomb values
 * are encoded with BitWriter and decoded in the same order. Bits past the end read as zero, so the
 * overrun flag is what tells them from real zeros.
 */
#include "filter/demux/bit_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/demux/bit_writer.h"

namespace velvica::demux {
namespace {

using testing::BitWriter;

TEST(BitReader, ReadsMostSignificantBitFirst) {
    const std::vector<std::uint8_t> bytes{0xA5, 0x3C, 0xFF, 0x00, 0x12};
    BitReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(reader.U(3), 5u);
    EXPECT_EQ(reader.bit_index(), 3);
    // After three bits 0xA5 still holds 00101 and 0x3C adds 0011, giving 0x053 across the byte
    // boundary.
    EXPECT_EQ(reader.U(9), 0x053u);
    EXPECT_EQ(reader.byte_index(), 1u);
    EXPECT_EQ(reader.U(4), 0xCu);
    EXPECT_EQ(reader.U(24), 0xFF0012u);
    EXPECT_FALSE(reader.overrun());
    EXPECT_EQ(reader.bits_left(), 0u);
}

TEST(BitReader, ReadsThirtyTwoBits) {
    const std::vector<std::uint8_t> bytes{0xDE, 0xAD, 0xBE, 0xEF};
    BitReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(reader.U(32), 0xDEADBEEFu);
    EXPECT_FALSE(reader.overrun());
}

TEST(BitReader, ExpGolombCodesRoundTrip) {
    struct Case {
        std::uint64_t ue;
        std::int64_t se;
    };
    const Case cases[] = {{0, 0},
                          {1, 1},
                          {2, -1},
                          {3, 2},
                          {7, -4},
                          {254, 127},
                          {255, -128},
                          {65535, 32768},
                          {1u << 20, -(1 << 20)},
                          {0xFFFFFFFEu, 0x7FFFFFFF}};
    for (const Case& c : cases) {
        BitWriter writer;
        // The closing 1 marks where both codes must end, so reading it back checks the length
        // consumed as well as the values.
        writer.Ue(c.ue).Se(c.se).U(1, 1);
        const std::vector<std::uint8_t> bytes = writer.Take();
        BitReader reader(bytes.data(), bytes.size());
        EXPECT_EQ(reader.Ue(), c.ue);
        EXPECT_EQ(reader.Se(), c.se);
        EXPECT_EQ(reader.Bit(), 1u);
        EXPECT_FALSE(reader.overrun()) << c.ue;
    }
}

TEST(BitReader, ReadingPastTheEndGivesZerosAndFlagsOverrun) {
    const std::vector<std::uint8_t> bytes{0xFF};
    BitReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(reader.U(4), 0xFu);
    EXPECT_EQ(reader.U(8), 0xF0u);  // four real bits, four zero bits past the end
    EXPECT_TRUE(reader.overrun());
    EXPECT_EQ(reader.U(32), 0u);
    EXPECT_EQ(reader.byte_index(), 1u);
}

TEST(BitReader, OverlongOrCutOffExpGolombCodesFlagOverrun) {
    {
        const std::vector<std::uint8_t> zeros(8, 0x00);  // 64 zero bits: no valid code
        BitReader reader(zeros.data(), zeros.size());
        EXPECT_EQ(reader.Ue(), 0u);
        EXPECT_TRUE(reader.overrun());
    }
    {
        const std::vector<std::uint8_t> bytes{0x00, 0x01};  // 15 zeros, 1, then nothing
        BitReader reader(bytes.data(), bytes.size());
        // The 15 leading zeros call for 15 more bits after the 1, and none are left.
        reader.Ue();
        EXPECT_TRUE(reader.overrun());
    }
    {
        BitReader reader(nullptr, 0);
        EXPECT_EQ(reader.Ue(), 0u);
        EXPECT_EQ(reader.Se(), 0);
        EXPECT_TRUE(reader.overrun());
    }
}

TEST(BitReader, SkipStopsAtTheEnd) {
    const std::vector<std::uint8_t> bytes{0x0F, 0xF0};
    BitReader reader(bytes.data(), bytes.size());
    reader.Skip(4);
    EXPECT_EQ(reader.U(8), 0xFFu);
    // 4 + 8 + 4 bits land exactly on the end, which is no overrun; one bit more is.
    reader.Skip(4);
    EXPECT_FALSE(reader.overrun());
    reader.Skip(1);
    EXPECT_TRUE(reader.overrun());
    EXPECT_EQ(reader.Bit(), 0u);

    BitReader far(bytes.data(), bytes.size());
    // A count far beyond the 16 bits held must leave the position at the end, not a wrapped
    // remainder.
    far.Skip(static_cast<std::size_t>(-1) / 2);
    EXPECT_TRUE(far.overrun());
    EXPECT_EQ(far.bits_left(), 0u);
}

}  // namespace
}  // namespace velvica::demux
