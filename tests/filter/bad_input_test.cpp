// Files that are not (clean) transport streams, on the filter's file source: each has its
// defined outcome, and none harms the filter.
//  - Not a transport stream (garbage, no sync byte at the start, a first chunk that is not
//    whole packets): the stream is rejected, no event is posted, nothing is delivered.
//  - A tail that is not a whole packet: ignored; everything before it is delivered.
//  - No PAT: the tables complete empty when the whole file was scanned; nothing can be
//    selected.
//  - A PES packet longer than 512000 bytes: never delivered; the packets after it are.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/demux/ts_builder.h"
#include "tests/filter/filter_harness.h"
#include "tests/media/fixture_path.h"

namespace velvica::testing {
namespace {

struct Outcome {
    KestraneCounters counters;
    std::vector<GraphEvent> events;
    int programs = 0;
    std::vector<TakenFrame> video;
    std::vector<TakenFrame> audio;
};

// Runs the filter on `bytes` as a file; once the tables are complete, selects and enables
// video 0x100 and audio 0x101 and takes what was delivered from the whole file.
Outcome RunOn(const std::vector<std::uint8_t>& bytes) {
    ScratchFolder folder;
    WriteBytes(folder / "input.ts", bytes);
    Outcome outcome;
    FilterUnderTest filter;
    EXPECT_TRUE(filter.Ready());
    if (!filter.Ready())
        return outcome;
    EXPECT_EQ(filter.RunFile(folder / "input.ts"), S_OK);
    // Until the tables are complete, or the parsing thread gave up on the stream.
    bool tables = false;
    for (int waited = 0; waited < 5000 && !filter.Counters().parse_finished; waited += 10) {
        tables = filter.events->WaitFor(kEventTablesComplete, 10);
        if (tables)
            break;
    }
    if (tables) {
        filter.control->GetProgramCount(&outcome.programs);
        filter.control->SelectStreams(0x100, 0x101, 0, 0);
        filter.control->EnableOutputs(4 | 8);
        EXPECT_TRUE(filter.WaitUntilDrained(10000));
    }
    outcome.counters = filter.Counters();
    outcome.video = filter.TakeAll(KestraneOutput::kVideo);
    outcome.audio = filter.TakeAll(KestraneOutput::kAudio);
    outcome.events = filter.events->Events();
    EXPECT_EQ(filter.filter->Stop(), S_OK);
    return outcome;
}

std::vector<std::uint8_t> Fixture() {
    return ReadBytes(test::FixturePath("h264_small.ts"));
}

struct RejectCase {
    const char* name;
    std::vector<std::uint8_t> (*make)();
};

class RejectedInputTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(RejectedInputTest, IsRejectedQuietly) {
    const Outcome outcome = RunOn(GetParam().make());
    EXPECT_EQ(outcome.counters.rejected, 1);
    EXPECT_EQ(outcome.counters.parse_finished, 1);
    EXPECT_EQ(outcome.counters.play_phase, 0);
    EXPECT_EQ(outcome.counters.chunks_queued, 0);
    EXPECT_TRUE(outcome.events.empty());
    EXPECT_TRUE(outcome.video.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, RejectedInputTest,
                         ::testing::Values(RejectCase{"Garbage",
                                                      [] {
                                                          std::mt19937 random(7);
                                                          std::vector<std::uint8_t> bytes(200000);
                                                          for (std::uint8_t& b : bytes)
                                                              b = static_cast<std::uint8_t>(
                                                                  random() | 1);  // no zero: no PES
                                                          bytes[0] = 0x11;
                                                          return bytes;
                                                      }},
                                           RejectCase{"NoSyncByteAtTheStart",
                                                      [] {
                                                          std::vector<std::uint8_t> bytes =
                                                              Fixture();
                                                          bytes.insert(bytes.begin(), 0x00);
                                                          return bytes;
                                                      }},
                                           RejectCase{"FirstChunkNotWholePackets",
                                                      [] {
                                                          std::vector<std::uint8_t> bytes =
                                                              Fixture();
                                                          bytes.resize(1000);
                                                          return bytes;
                                                      }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BadInputTest, TailThatIsNotAWholePacketIsIgnored) {
    const Outcome clean = RunOn(Fixture());
    std::vector<std::uint8_t> bytes = Fixture();
    bytes.insert(bytes.end(), 100, 0x47);
    const Outcome tailed = RunOn(bytes);
    ASSERT_FALSE(clean.video.empty());
    ASSERT_EQ(tailed.video.size(), clean.video.size());
    ASSERT_EQ(tailed.audio.size(), clean.audio.size());
    for (std::size_t i = 0; i < clean.video.size(); ++i)
        EXPECT_TRUE(tailed.video[i].payload == clean.video[i].payload);
}

TEST(BadInputTest, WithoutAPatTheTablesCompleteEmpty) {
    std::vector<std::uint8_t> bytes;
    const std::vector<std::uint8_t> fixture = Fixture();
    for (std::size_t at = 0; at + 188 <= fixture.size(); at += 188) {
        const bool pat = (fixture[at + 1] & 0x1F) == 0 && fixture[at + 2] == 0;
        if (!pat)
            bytes.insert(bytes.end(), fixture.begin() + at, fixture.begin() + at + 188);
    }
    const Outcome outcome = RunOn(bytes);
    EXPECT_EQ(outcome.counters.tables_complete, 1);
    EXPECT_EQ(outcome.counters.tables_found_all, 0);
    EXPECT_EQ(outcome.programs, 0);
    EXPECT_TRUE(outcome.video.empty());
    EXPECT_TRUE(outcome.audio.empty());
}

TEST(BadInputTest, PesLongerThanTheBufferIsNotDelivered) {
    using namespace demux::testing;
    TsStream stream;
    stream.AddSection(0x0000, PatSection({{1, 0x1000}}));
    stream.AddSection(0x1000, PmtSection(1, 0x100, {{0x02, 0x100, {}}}));
    PesLayout layout;
    layout.pts = 90000;
    Bytes huge(std::size_t{kKestraneMaxFrameBytes} + 5000, 0x00);
    std::uint8_t cc = 0;
    std::vector<Bytes> packets = PesPackets(0x100, layout, huge, cc);
    stream.Add(packets);
    cc = static_cast<std::uint8_t>(cc + packets.size());
    // MPEG-2 video starts at a sequence header (720 x 576): the next packet begins with one.
    Bytes normal{0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x23, 0x27, 0x10, 0x23, 0x80};
    normal.resize(3000, 0x42);
    layout.pts = 93600;
    packets = PesPackets(0x100, layout, normal, cc);
    stream.Add(packets);
    cc = static_cast<std::uint8_t>(cc + packets.size());
    layout.pts = 97200;
    stream.Add(PesPackets(0x100, layout, Bytes(100, 0x43), cc));

    const Outcome outcome = RunOn(stream.bytes());
    EXPECT_EQ(outcome.programs, 1);
    ASSERT_EQ(outcome.video.size(), 1u);
    EXPECT_EQ(outcome.video[0].facts.pts, 93600u);
    EXPECT_TRUE(outcome.video[0].payload == normal);
}

}  // namespace
}  // namespace velvica::testing
