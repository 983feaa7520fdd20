// The loop as a player receives it: continuity counters that follow on across the loop point,
// PCR, PTS and DTS that move on by one pass each loop (also across the 33-bit wrap) and
// packets that are otherwise the file's own bytes, cut into full datagrams without a gap.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/velvica_stream/ts_test_stream.h"
#include "tools/velvica_stream/loop_rewriter.h"
#include "tools/velvica_stream/pacing_choice.h"
#include "tools/velvica_stream/packet_loop.h"
#include "tools/velvica_stream/pcr_pacer.h"
#include "tools/velvica_stream/stream_scan.h"

namespace velvica::stream {
namespace {

using testing::Bytes;

constexpr std::size_t kPacket = 188;

// `passes` passes of `file` as the datagrams carry them, and the pass length used.
struct Looped {
    Bytes stream;
    std::uint64_t passTicks = 0;
    std::vector<std::size_t> datagramSizes;
};

Looped Loop(const Bytes& file, std::size_t passes) {
    const StreamScan scan = ScanStream(file);
    const PacingChoice pacing = ChoosePacing(scan, std::nullopt);
    Looped looped;
    looped.passTicks = pacing.stampShiftTicks;
    PacketLoop loop(file, pacing.pacer, LoopRewriter(scan.continuity, pacing.stampShiftTicks),
                    true);
    std::array<std::uint8_t, kDatagramSize> datagram{};
    while (looped.stream.size() < passes * file.size()) {
        const std::size_t size = loop.Next(datagram);
        looped.datagramSizes.push_back(size);
        looped.stream.insert(looped.stream.end(), datagram.begin(), datagram.begin() + size);
    }
    looped.stream.resize(passes * file.size());
    return looped;
}

// ---------------------------------------------------------------------------------------
// The fixture streams looped three times.

// The pass length in 90 kHz ticks: from the first PCR to the last plus one PCR interval, or
// how long a PID's time stamps run where that is longer. In mpeg2_sd_4x3 and h264_small the
// audio runs on past the video (frames of 2160 and 1920 ticks, ffprobe reads 181440 and
// 182400): the pass covers it, rounded up by less than a frame.
struct FixtureCase {
    const char* file;
    std::uint64_t passStamps;
};

std::ostream& operator<<(std::ostream& out, const FixtureCase& c) {
    return out << c.file;
}

class LoopedFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(LoopedFixture, PlaysAsOneStreamWithEachPassShiftedByItsLength) {
    const FixtureCase& c = GetParam();
    const Bytes file = testing::ReadBytes(testing::FixturePath(c.file));
    ASSERT_EQ(file.size() % kPacket, 0u);
    const testing::StreamCheck own = testing::CheckStream(file);
    ASSERT_TRUE(own.continuityFaults.empty() && own.timeFaults.empty())
        << "the fixture itself is not continuous";

    constexpr std::size_t kPasses = 3;
    const Looped looped = Loop(file, kPasses + 1);
    EXPECT_EQ(looped.passTicks, c.passStamps * 300);

    // Datagrams are always full, also where a pass ends mid-datagram.
    for (const std::size_t size : looped.datagramSizes)
        ASSERT_EQ(size, kDatagramSize);

    const testing::StreamCheck check = testing::CheckStream(looped.stream);
    EXPECT_GT(check.stampCount, 0u);
    for (const std::string& fault : check.continuityFaults)
        ADD_FAILURE() << "continuity: " << fault;
    for (const std::string& fault : check.timeFaults)
        ADD_FAILURE() << "time: " << fault;

    // The first pass is the file; later ones differ only in the fields, by whole passes.
    ASSERT_EQ(std::memcmp(looped.stream.data(), file.data(), file.size()), 0);
    for (std::size_t pass = 1; pass <= kPasses; ++pass) {
        const std::uint64_t shift = pass * c.passStamps;
        for (std::size_t index = 0; index < file.size() / kPacket; ++index) {
            const std::uint8_t* original = file.data() + index * kPacket;
            const std::uint8_t* sent = looped.stream.data() + pass * file.size() + index * kPacket;
            ASSERT_EQ(testing::MaskClockAndCounter(sent), testing::MaskClockAndCounter(original))
                << "pass " << pass << " packet " << index;
            const testing::PacketView before = testing::ViewPacket(original);
            const testing::PacketView after = testing::ViewPacket(sent);
            if (before.pcrBase) {
                ASSERT_EQ(*after.pcrBase, (*before.pcrBase + shift) % testing::kWrap33);
            }
            if (before.pts) {
                ASSERT_EQ(*after.pts, (*before.pts + shift) % testing::kWrap33);
            }
            if (before.dts) {
                ASSERT_EQ(*after.dts, (*before.dts + shift) % testing::kWrap33);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LoopedFixture,
                         ::testing::Values(FixtureCase{"mpeg2_sd_4x3.ts", 181503},
                                           FixtureCase{"mpeg2_sd_16x9_ac3.ts", 93600},
                                           FixtureCase{"h264_sd_interlaced_ac3.ts", 93600},
                                           FixtureCase{"h264_small.ts", 182936},
                                           // PCRs on two PIDs; the first one met paces.
                                           FixtureCase{"two_programs.ts", 93600},
                                           // Time stamps pass 2^33 inside the file.
                                           FixtureCase{"h264_pts_wrap.ts", 273600},
                                           // No PCR: its subtitles' time stamps run 1.7 s, plus
                                           // their shortest step of 0.1 s.
                                           FixtureCase{"dvbsub_depths.ts", 162000}),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

// ---------------------------------------------------------------------------------------
// Continuity counters of hand-made streams.

struct CounterPacket {
    std::uint16_t pid;
    std::uint8_t cc;
    bool payload = true;
};

struct CounterCase {
    const char* name;
    std::vector<CounterPacket> file;
    std::vector<std::uint8_t> expected;  // the counters of three passes, in order
};

Bytes PacketFor(const CounterPacket& packet) {
    return packet.payload ? testing::PlainPacket(packet.pid, packet.cc)
                          : testing::PcrPacket(packet.pid, packet.cc, 0, false);
}

class LoopCounters : public ::testing::TestWithParam<CounterCase> {};

TEST_P(LoopCounters, FollowOnFromThePreviousPass) {
    const CounterCase& c = GetParam();
    std::vector<Bytes> packets;
    for (const CounterPacket& packet : c.file)
        packets.push_back(PacketFor(packet));
    const Bytes file = testing::Join(packets);
    const StreamScan scan = ScanStream(file);
    LoopRewriter rewriter(scan.continuity, 300);
    std::vector<std::uint8_t> counters;
    for (int pass = 0; pass < 3; ++pass) {
        if (pass > 0)
            rewriter.NextPass();
        for (const Bytes& original : packets) {
            Bytes packet = original;
            rewriter.Rewrite(packet.data());
            counters.push_back(packet[3] & 0x0F);
            EXPECT_EQ(packet[3] & 0xF0, original[3] & 0xF0);
        }
    }
    EXPECT_EQ(counters, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoopCounters,
    ::testing::Values(
        CounterCase{
            "Payload", {{0x100, 5}, {0x100, 6}, {0x100, 7}}, {5, 6, 7, 8, 9, 10, 11, 12, 13}},
        CounterCase{
            "WrapsAt16", {{0x100, 14}, {0x100, 15}, {0x100, 0}}, {14, 15, 0, 1, 2, 3, 4, 5, 6}},
        // An adaptation-only first packet repeats the counter of the packet before it.
        CounterCase{"FirstWithoutPayload",
                    {{0x100, 3, false}, {0x100, 4}, {0x100, 5}},
                    {3, 4, 5, 5, 6, 7, 7, 8, 9}},
        CounterCase{"LastWithoutPayload",
                    {{0x100, 3}, {0x100, 4}, {0x100, 4, false}},
                    {3, 4, 4, 5, 6, 6, 7, 8, 8}},
        CounterCase{
            "PidsApart", {{0x100, 0}, {0x200, 9}, {0x100, 1}}, {0, 9, 1, 2, 10, 3, 4, 11, 5}},
        // Null packets carry no counter that anybody follows: left alone.
        CounterCase{
            "NullPackets", {{0x1FFF, 0}, {0x100, 0}, {0x1FFF, 0}}, {0, 0, 0, 0, 1, 0, 0, 2, 0}}),
    [](const ::testing::TestParamInfo<CounterCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Clock fields of hand-made streams: exact values across the 33-bit wrap.

constexpr std::uint64_t kInterval = 3600;  // 40 ms in 90 kHz ticks

struct StampCase {
    const char* name;
    std::uint64_t firstPcr;  // 90 kHz
    std::uint64_t pts;
    std::optional<std::uint64_t> dts;
};

class LoopStamps : public ::testing::TestWithParam<StampCase> {};

// Two PCRs 40 ms apart: a pass lasts 80 ms (7200 ticks).
TEST_P(LoopStamps, MoveOnByOnePassModulo33Bits) {
    const StampCase& c = GetParam();
    const Bytes file = testing::Join({
        testing::PcrPacket(0x100, 0, c.firstPcr * 300 + 17),
        testing::PesStartPacket(0x101, 0, c.pts, c.dts),
        testing::PcrPacket(0x100, 1, ((c.firstPcr + kInterval) % testing::kWrap33) * 300 + 17),
        testing::PlainPacket(0x101, 1),
    });
    const Looped looped = Loop(file, 4);
    ASSERT_EQ(looped.passTicks, 2 * kInterval * 300);
    for (std::uint64_t pass = 0; pass < 4; ++pass) {
        const std::uint8_t* at = looped.stream.data() + pass * file.size();
        const std::uint64_t shift = pass * 2 * kInterval;
        const testing::PacketView pcr = testing::ViewPacket(at);
        const testing::PacketView pes = testing::ViewPacket(at + kPacket);
        EXPECT_EQ(*pcr.pcrBase, (c.firstPcr + shift) % testing::kWrap33) << "pass " << pass;
        EXPECT_EQ(at[11], 17) << "the PCR extension stays";
        EXPECT_EQ(*pes.pts, (c.pts + shift) % testing::kWrap33) << "pass " << pass;
        if (c.dts) {
            EXPECT_EQ(*pes.dts, (*c.dts + shift) % testing::kWrap33) << "pass " << pass;
        }
        // Prefix and marker bits, and every other byte, stay.
        EXPECT_EQ(testing::MaskClockAndCounter(at + kPacket),
                  testing::MaskClockAndCounter(file.data() + kPacket));
    }
    const testing::StreamCheck check = testing::CheckStream(looped.stream);
    EXPECT_TRUE(check.timeFaults.empty()) << check.timeFaults.front();
    EXPECT_TRUE(check.continuityFaults.empty()) << check.continuityFaults.front();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoopStamps,
    ::testing::Values(StampCase{"FarFromTheWrap", 90000, 126000, 122400},
                      StampCase{"PtsWrapsAtTheLoop", 90000, testing::kWrap33 - 1000, std::nullopt},
                      StampCase{"AllWrapAtTheLoop", testing::kWrap33 - 8000,
                                testing::kWrap33 - 2000, testing::kWrap33 - 5600},
                      StampCase{"PcrWrapsInsideTheFile", testing::kWrap33 - 1800,
                                testing::kWrap33 - 100, testing::kWrap33 - 3700},
                      StampCase{"LargestValues", testing::kWrap33 - 1, testing::kWrap33 - 1,
                                testing::kWrap33 - 1}),
    [](const ::testing::TestParamInfo<StampCase>& info) { return info.param.name; });

// A PES header the packet does not hold whole, or a scrambled payload, is left as it is:
// only the counter changes.
TEST(LoopStampsLeftAlone, HeaderCutByThePacketEndOrScrambled) {
    Bytes cut = testing::PesStartPacket(0x101, 0, 126000, 122400);
    // An adaptation field of 170 bytes pushes the PES header to offset 175: its time stamps
    // would run past the packet end.
    Bytes withField(188, 0xFF);
    std::memcpy(withField.data(), cut.data(), 4);
    withField[3] = static_cast<std::uint8_t>(0x30 | (cut[3] & 0x0F));
    withField[4] = 170;
    withField[5] = 0x00;
    std::memcpy(withField.data() + 175, cut.data() + 4, 13);
    Bytes scrambled = testing::PesStartPacket(0x102, 0, 126000, std::nullopt);
    scrambled[3] |= 0x80;

    for (const Bytes& original : {withField, scrambled}) {
        const Bytes file =
            testing::Join({testing::PcrPacket(0x100, 0, 27'000'000), original,
                           testing::PcrPacket(0x100, 1, 27'000'000 + kInterval * 300)});
        const Looped looped = Loop(file, 2);
        Bytes second(
            looped.stream.begin() + static_cast<std::ptrdiff_t>(file.size() + kPacket),
            looped.stream.begin() + static_cast<std::ptrdiff_t>(file.size() + 2 * kPacket));
        EXPECT_EQ(second[3] & 0x0F, 1);
        second[3] = original[3];
        EXPECT_EQ(second, original);
    }
}

}  // namespace
}  // namespace velvica::stream
