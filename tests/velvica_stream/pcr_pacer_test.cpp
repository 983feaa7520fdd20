// Due times of packets: from the PCRs (each PCR packet due at its PCR, the packets between
// spread evenly, the loop closed by one PCR interval), across discontinuities and the
// 33-bit wrap; at a bit rate; and the rates the fixtures come out at.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/velvica_stream/ts_test_stream.h"
#include "tools/velvica_stream/clock_fields.h"
#include "tools/velvica_stream/pacing_choice.h"
#include "tools/velvica_stream/pcr_pacer.h"
#include "tools/velvica_stream/stream_scan.h"

namespace velvica::stream {
namespace {

constexpr std::uint64_t k40ms = 1'080'000;  // 27 MHz

struct PcrCase {
    const char* name;
    std::vector<PcrPoint> pcrs;  // in a file of 10 packets
};

class PcrPacing : public ::testing::TestWithParam<PcrCase> {};

// PCRs on packets 2, 6 and 8, 40 ms apart as the stream's own timing: a pass lasts 120 ms;
// the 4 packets from the last PCR to the next pass's first share one 40 ms interval.
TEST_P(PcrPacing, PcrPacketsAtTheirPcrAndTheRestEvenlyBetween) {
    const std::optional<PcrPacer> pacer = PcrPacer::FromPcrs(10, GetParam().pcrs);
    ASSERT_TRUE(pacer);
    EXPECT_TRUE(pacer->PacedByPcr());
    EXPECT_EQ(pacer->PassTicks(), 3 * k40ms);
    const std::vector<std::uint64_t> expected = {0,       270000,  540000,  810000,
                                                 1080000, 1350000, 1620000,   // ... packet 6
                                                 2160000, 2700000, 2970000,   // packets 7 to 9
                                                 3240000, 3510000, 3780000};  // the next pass
    for (std::size_t n = 0; n < expected.size(); ++n)
        EXPECT_EQ(pacer->DueTicks(n), expected[n]) << "packet " << n;
    EXPECT_EQ(pacer->DueTicks(10 * 5 + 6), 5 * 3 * k40ms + 1620000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PcrPacing,
    ::testing::Values(
        PcrCase{"Plain", {{2, 27'000'000}, {6, 27'000'000 + k40ms}, {8, 27'000'000 + 2 * k40ms}}},
        PcrCase{"WrapInside",
                {{2, kPcrModulus - 540'000},
                 {6, kPcrModulus - 540'000 + k40ms - kPcrModulus},
                 {8, kPcrModulus - 540'000 + 2 * k40ms - kPcrModulus}}},
        // A step back, or a jump of more than a second, counts as the typical interval.
        PcrCase{"StepBack", {{2, 27'000'000}, {6, 27'000'000 + k40ms}, {8, 5'000'000}}},
        PcrCase{"JumpAhead", {{2, 27'000'000}, {6, 90'000'000}, {8, 90'000'000 + k40ms}}}),
    [](const ::testing::TestParamInfo<PcrCase>& info) { return info.param.name; });

// A pass made longer than the PCRs give: the packets from the last PCR to the next pass's
// first spread over the longer interval, the PCR packets stay where their PCRs put them.
TEST(PcrPacing, MinimumPassStretchesTheLoopInterval) {
    const std::vector<PcrPoint> pcrs = {
        {2, 27'000'000}, {6, 27'000'000 + k40ms}, {8, 27'000'000 + 2 * k40ms}};
    const std::optional<PcrPacer> pacer = PcrPacer::FromPcrs(10, pcrs, 4 * k40ms);
    ASSERT_TRUE(pacer);
    EXPECT_EQ(pacer->PassTicks(), 4 * k40ms);
    // The 4 packets from packet 8 to the next pass's packet 2 share 80 ms.
    const std::uint64_t lead = 2 * 540000;
    EXPECT_EQ(pacer->DueTicks(0), 0u);
    EXPECT_EQ(pacer->DueTicks(2), lead);
    EXPECT_EQ(pacer->DueTicks(6), lead + k40ms);
    EXPECT_EQ(pacer->DueTicks(8), lead + 2 * k40ms);
    EXPECT_EQ(pacer->DueTicks(9), lead + 2 * k40ms + 540000);
    EXPECT_EQ(pacer->DueTicks(12), 4 * k40ms + lead);
}

TEST(PcrPacing, PassIsAWholeNumberOf90kHzTicks) {
    // 40 ms + 7 ticks: the pass is rounded up to the next 300.
    const std::vector<PcrPoint> pcrs = {{0, 0}, {5, k40ms + 7}};
    const std::optional<PcrPacer> pacer = PcrPacer::FromPcrs(10, pcrs);
    ASSERT_TRUE(pacer);
    EXPECT_EQ(pacer->PassTicks() % 300, 0u);
    EXPECT_GE(pacer->PassTicks(), 2 * (k40ms + 7));
    EXPECT_LT(pacer->PassTicks(), 2 * (k40ms + 7) + 300);
}

TEST(PcrPacing, NeedsTwoPcrsAndOneUsableInterval) {
    EXPECT_FALSE(PcrPacer::FromPcrs(10, {}));
    const std::vector<PcrPoint> one = {{3, 27'000'000}};
    EXPECT_FALSE(PcrPacer::FromPcrs(10, one));
    const std::vector<PcrPoint> same = {{3, 27'000'000}, {6, 27'000'000}};
    EXPECT_FALSE(PcrPacer::FromPcrs(10, same));
    const std::vector<PcrPoint> fine = {{3, 27'000'000}, {6, 27'000'000 + k40ms}};
    EXPECT_TRUE(PcrPacer::FromPcrs(10, fine));
}

struct RateCase {
    std::uint64_t bitsPerSecond;
    std::uint64_t ticksPerPacket;  // 188 * 8 bits at that rate
};

class RatePacing : public ::testing::TestWithParam<RateCase> {};

TEST_P(RatePacing, EveryPacketAfterTheSameTime) {
    const RateCase& c = GetParam();
    const PcrPacer pacer = PcrPacer::FromRate(100, c.bitsPerSecond);
    EXPECT_FALSE(pacer.PacedByPcr());
    EXPECT_EQ(pacer.PassTicks(), 100 * c.ticksPerPacket);
    for (const std::uint64_t n : {0u, 1u, 57u, 99u, 100u, 101u, 1234u})
        EXPECT_EQ(pacer.DueTicks(n), n * c.ticksPerPacket) << "packet " << n;
    EXPECT_NEAR(pacer.BitsPerSecond(), static_cast<double>(c.bitsPerSecond), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, RatePacing,
                         ::testing::Values(RateCase{1'504'000, 27'000},  // 1 ms a packet
                                           RateCase{3'000'000, 13'536},
                                           RateCase{8'000'000, 5'076}));

// The fixtures go out at the rate their PCRs give them, and never earlier than before.
TEST(PcrPacing, FixturesAtTheirOwnRate) {
    for (const char* name : {"mpeg2_sd_4x3.ts", "h264_small.ts", "mpeg1_sif.ts", "two_programs.ts",
                             "h264_pts_wrap.ts"}) {
        const testing::Bytes file = testing::ReadBytes(testing::FixturePath(name));
        const StreamScan scan = ScanStream(file);
        const std::optional<PcrPacer> pacer = PcrPacer::FromPcrs(scan.packetCount, scan.pcrs);
        ASSERT_TRUE(pacer) << name;
        const double own = testing::PcrRate(file);
        EXPECT_NEAR(pacer->BitsPerSecond(), own, own * 0.1) << name;
        std::uint64_t previous = 0;
        for (std::uint64_t n = 1; n < 3 * scan.packetCount; ++n) {
            const std::uint64_t due = pacer->DueTicks(n);
            ASSERT_GE(due, previous) << name << " packet " << n;
            previous = due;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The choice between PCRs, a given rate and the time stamps, and the stamp shift that goes
// with it. 100 packets; PCRs 40 ms apart on packets 0 and 50 give a pass of 80 ms.

struct ChoiceCase {
    const char* name;
    bool pcrs;
    std::uint64_t stampSpan;  // 90 kHz
    std::optional<std::uint64_t> rate;
    bool pacedByPcr;
    std::uint64_t passTicks;   // of the pacing
    std::uint64_t shiftTicks;  // of the time stamps
    bool noted;
};

class Choice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, PacingAndStampShift) {
    const ChoiceCase& c = GetParam();
    StreamScan scan;
    scan.packetCount = 100;
    if (c.pcrs) {
        scan.pcrPid = 0x100;
        scan.pcrs = {{0, 27'000'000}, {50, 27'000'000 + k40ms}};
    }
    scan.stampSpan = c.stampSpan;
    const PacingChoice choice = ChoosePacing(scan, c.rate);
    EXPECT_EQ(choice.pacer.PacedByPcr(), c.pacedByPcr);
    EXPECT_EQ(choice.pacer.PassTicks(), c.passTicks);
    EXPECT_EQ(choice.stampShiftTicks, c.shiftTicks);
    EXPECT_EQ(!choice.note.empty(), c.noted) << choice.note;
}

// 100 packets at 1.504 Mbit/s take 100 ms (2 700 000 ticks); at the default 4 Mbit/s,
// 37.6 ms (1 015 200 ticks).
INSTANTIATE_TEST_SUITE_P(
    Cases, Choice,
    ::testing::Values(
        ChoiceCase{"ByPcr", true, 7200, std::nullopt, true, 2 * k40ms, 2 * k40ms, false},
        // Time stamps that run longer than the PCRs lengthen the pass.
        ChoiceCase{"StampsLongerThanPcrs", true, 9000, std::nullopt, true, 2'700'000, 2'700'000,
                   false},
        // The rate paces, the stamps still move on by the file's own length.
        ChoiceCase{"RateOverPcr", true, 7200, 1'504'000, false, 2'700'000, 2 * k40ms, false},
        ChoiceCase{"ByTimeStamps", false, 45000, std::nullopt, false, 13'500'000, 13'500'000, true},
        // Stamps that run longer than a pass at the rate: they move on by their own length.
        ChoiceCase{"RateShorterThanStamps", false, 45000, 1'504'000, false, 2'700'000, 13'500'000,
                   false},
        ChoiceCase{"RateLongerThanStamps", false, 900, 1'504'000, false, 2'700'000, 2'700'000,
                   false},
        ChoiceCase{"Nothing", false, 0, std::nullopt, false, 1'015'200, 1'015'200, true}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velvica::stream
