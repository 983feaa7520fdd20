// The filter on a multicast source, inside the private network namespace: a test sender on
// loopback sends a fixture stream over and over; the filter scans it, delivers its PES
// packets, takes garbage without harm, keeps paused queues within the memory bound, and
// kestrane-probe scans and extracts it through the filter.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/filter/filter_harness.h"
#include "tests/filter/reference_pes.h"
#include "tests/filter/stream_sender.h"
#include "tests/media/fixture_path.h"
#include "tests/probe/run_program.h"
#include "tests/support/private_network.h"

namespace velvica::testing {
namespace {

// The longest wait for the tables: the scan ends after 2.5 s at the latest, but a loaded
// machine (a parallel build, sanitizers) can take much longer to get there.
constexpr int kTablesWaitMs = 20000;

constexpr const char* kGroup = "239.60.0.1";

std::vector<std::uint8_t> Fixture() {
    return ReadBytes(test::FixturePath("h264_small.ts"));
}

std::set<std::vector<std::uint8_t>> PayloadsOf(const std::vector<std::uint8_t>& stream,
                                               std::uint16_t pid) {
    std::set<std::vector<std::uint8_t>> payloads;
    for (const ReferencePes& pes : ReassemblePes(stream, pid))
        payloads.insert(pes.payload);
    return payloads;
}

// Takes frames of `output` until `count` came or `timeoutMs` passed.
std::vector<TakenFrame> TakeAtLeast(const FilterUnderTest& filter, KestraneOutput output,
                                    std::size_t count, int timeoutMs) {
    std::vector<TakenFrame> frames;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (frames.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::vector<TakenFrame> more = filter.TakeAll(output);
        frames.insert(frames.end(), std::make_move_iterator(more.begin()),
                      std::make_move_iterator(more.end()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return frames;
}

class MulticastTest : public ::testing::Test {
protected:
    void SetUp() override { VELVICA_REQUIRE_PRIVATE_NETWORK(); }
};

TEST_F(MulticastTest, ScanOnlyListsTheStreamsAndServices) {
    StreamSender sender(kGroup, 6201, Fixture(), {});
    ASSERT_TRUE(sender.Ready());
    FilterUnderTest filter;
    ASSERT_TRUE(filter.Ready());
    ASSERT_EQ(filter.RunMulticast(kGroup, 6201, "127.0.0.1", true), S_OK);
    ASSERT_TRUE(filter.events->WaitFor(kEventTablesComplete, kTablesWaitMs));
    ASSERT_TRUE(filter.events->WaitFor(kEventServiceFound, 5000));
    const std::vector<FilterUnderTest::Stream> streams = filter.Streams();
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].pid, 0x100);
    EXPECT_EQ(streams[0].type, 0x1Bu);
    EXPECT_EQ(streams[1].pid, 0x101);
    EXPECT_EQ(streams[1].type, 0x11u);
    int services = 0;
    filter.control->GetServiceCount(&services);
    EXPECT_EQ(services, 1);
    const std::vector<std::int32_t> codes = filter.events->Codes();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[0], kEventScanOnlyStarted);
    EXPECT_EQ(codes[1], kEventFirstChunkScanned);
}

TEST_F(MulticastTest, PlayDeliversTheStreamsPesPackets) {
    const std::vector<std::uint8_t> stream = Fixture();
    StreamSender sender(kGroup, 6202, stream, {});
    FilterUnderTest filter;
    ASSERT_TRUE(filter.Ready());
    ASSERT_EQ(filter.RunMulticast(kGroup, 6202), S_OK);
    ASSERT_TRUE(filter.events->WaitFor(kEventTablesComplete, kTablesWaitMs));
    ASSERT_EQ(filter.control->SelectStreams(0x100, 0x101, 0, 0), S_OK);
    ASSERT_EQ(filter.control->EnableOutputs(4 | 8), S_OK);

    const std::vector<TakenFrame> video = TakeAtLeast(filter, KestraneOutput::kVideo, 120, 10000);
    ASSERT_GE(video.size(), 120u);
    const std::vector<TakenFrame> audio = filter.TakeAll(KestraneOutput::kAudio);
    ASSERT_FALSE(audio.empty());

    const auto videoPayloads = PayloadsOf(stream, 0x100);
    const auto audioPayloads = PayloadsOf(stream, 0x101);
    EXPECT_EQ(video.front().facts.key, 1);
    EXPECT_TRUE(HasIdrSlice(video.front().payload));
    for (const TakenFrame& frame : video)
        EXPECT_TRUE(videoPayloads.contains(frame.payload)) << "video frame at " << frame.facts.pts;
    for (const TakenFrame& frame : audio)
        EXPECT_TRUE(audioPayloads.contains(frame.payload)) << "audio frame at " << frame.facts.pts;
}

TEST_F(MulticastTest, GarbageDatagramsAreRejectedWithoutAnEvent) {
    StreamSender::Options options;
    options.onlyGarbage = true;
    StreamSender sender(kGroup, 6203, {}, options);
    FilterUnderTest filter;
    ASSERT_TRUE(filter.Ready());
    ASSERT_EQ(filter.RunMulticast(kGroup, 6203), S_OK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    KestraneCounters counters;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        counters = filter.Counters();
    } while (!counters.parse_finished && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(counters.parse_finished, 1);
    EXPECT_EQ(counters.rejected, 1);
    EXPECT_EQ(counters.chunks_queued, 0);  // the scanned chunks were freed
    EXPECT_EQ(filter.events->Count(kEventTablesComplete), 0);
    filter.control->SelectStreams(0x100, 0x101, 0, 0);
    filter.control->EnableOutputs(2);
    EXPECT_TRUE(filter.TakeAll(KestraneOutput::kVideo).empty());
}

// Datagrams of random bytes inside the stream: whole packets of garbage are routed by
// their random PIDs and break at most what they hit; the stream goes on.
TEST_F(MulticastTest, GarbagePacketsInsideAStreamOnlyBreakWhatTheyHit) {
    const std::vector<std::uint8_t> stream = Fixture();
    StreamSender::Options options;
    options.garbageEvery = 20;
    StreamSender sender(kGroup, 6204, stream, options);
    FilterUnderTest filter;
    ASSERT_TRUE(filter.Ready());
    ASSERT_EQ(filter.RunMulticast(kGroup, 6204), S_OK);
    ASSERT_TRUE(filter.events->WaitFor(kEventTablesComplete, kTablesWaitMs));
    ASSERT_EQ(filter.control->SelectStreams(0x100, 0x101, 0, 0), S_OK);
    ASSERT_EQ(filter.control->EnableOutputs(4 | 8), S_OK);
    const std::vector<TakenFrame> video = TakeAtLeast(filter, KestraneOutput::kVideo, 150, 10000);
    EXPECT_GE(video.size(), 150u);
    const auto videoPayloads = PayloadsOf(stream, 0x100);
    std::size_t intact = 0;
    for (const TakenFrame& frame : video)
        intact += videoPayloads.contains(frame.payload) ? 1 : 0;
    EXPECT_GT(intact, video.size() / 2);
}

// Datagrams whose length is not a whole number of packets: the demuxing thread finds the
// packets again after each one (counting the bytes it passes over), routes only whole packets
// and stops cleanly.
TEST_F(MulticastTest, DatagramsOfAnyLengthDoNoHarm) {
    StreamSender::Options options;
    options.garbageEvery = 10;
    options.garbageWholePackets = false;
    options.bitsPerSecond = 40e6;
    // The filter joins before the sender starts: the first pass of the stream is clean and
    // the broken datagrams come from the second on, so the first chunk the filter sees is
    // whole packets whatever the machine's load.
    FilterUnderTest filter;
    ASSERT_TRUE(filter.Ready());
    ASSERT_EQ(filter.RunMulticast(kGroup, 6207), S_OK);
    StreamSender sender(kGroup, 6207, Fixture(), options);
    ASSERT_TRUE(filter.events->WaitFor(kEventTablesComplete, kTablesWaitMs));
    ASSERT_EQ(filter.control->SelectStreams(0x100, 0x101, 0, 0), S_OK);
    ASSERT_EQ(filter.control->EnableOutputs(2), S_OK);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        for (KestraneOutput output :
             {KestraneOutput::kVideo, KestraneOutput::kAudio, KestraneOutput::kSubtitles}) {
            for (const TakenFrame& frame : filter.TakeAll(output))
                EXPECT_LE(frame.facts.size, kKestraneMaxFrameBytes);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(filter.Counters().bytes_routed, 1000000u);
    EXPECT_GT(filter.Counters().sync_bytes_skipped, 0u);
}

TEST_F(MulticastTest, PausedQueuesStayWithinTheMemoryBound) {
    StreamSender::Options options;
    options.bitsPerSecond = 50e6;
    StreamSender sender(kGroup, 6205, Fixture(), options);
    FilterUnderTest filter;
    ASSERT_TRUE(filter.Ready());
    constexpr std::int64_t kLimit = 256 * 1024;
    EXPECT_EQ(filter.diagnostics->SetFrameMemoryLimit(0), E_INVALIDARG);
    ASSERT_EQ(filter.diagnostics->SetFrameMemoryLimit(kLimit), S_OK);
    ASSERT_EQ(filter.RunMulticast(kGroup, 6205), S_OK);
    ASSERT_TRUE(filter.events->WaitFor(kEventTablesComplete, kTablesWaitMs));
    ASSERT_EQ(filter.control->SelectStreams(0x100, 0x101, 0, 0), S_OK);
    ASSERT_EQ(filter.control->EnableOutputs(4 | 8), S_OK);

    // Nothing takes the frames, as while the graph is paused: several times the limit
    // passes through.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    KestraneCounters counters;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        counters = filter.Counters();
        EXPECT_LE(counters.frame_bytes_held, kLimit);
    } while (counters.frame_bytes_dropped < 4 * kLimit &&
             std::chrono::steady_clock::now() < deadline);
    EXPECT_GE(counters.frame_bytes_dropped, static_cast<std::uint64_t>(4 * kLimit));
    EXPECT_GT(counters.frames_dropped, 0u);
    EXPECT_EQ(counters.frame_bytes_limit, kLimit);

    // What is left is the newest; the oldest left follows a gap.
    const std::vector<TakenFrame> video = filter.TakeAll(KestraneOutput::kVideo);
    ASSERT_FALSE(video.empty());
    EXPECT_EQ(video.front().facts.discontinuity, 1);
}

class ProbeOverNetworkTest : public MulticastTest {};

TEST_F(ProbeOverNetworkTest, ScansAndExtractsAMulticastGroup) {
    StreamSender sender(kGroup, 6206, Fixture(), {});
    const std::string source = std::string("udp://@") + kGroup + ":6206";
    const test::ProgramResult scan = test::RunProgram(test::ProgramPath("kestrane-probe"),
                                                      {"--json", "--nic", "127.0.0.1", source});
    ASSERT_EQ(scan.exit_code, 0) << scan.err;
    EXPECT_NE(scan.out.find("\"pid\": 256"), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("\"pid\": 257"), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("Velvica H.264"), std::string::npos) << scan.out;

    ScratchFolder folder;
    const std::string out = folder / "video.h264";
    const test::ProgramResult extract =
        test::RunProgram(test::ProgramPath("kestrane-probe"),
                         {"--extract", "256", out, "--timeout", "3000", source});
    ASSERT_EQ(extract.exit_code, 0) << extract.err;
    EXPECT_GT(std::filesystem::file_size(out), 100000u);
    const test::ProgramResult decode = test::RunProgram(
        "/usr/bin/ffmpeg", {"-v", "error", "-f", "h264", "-i", out, "-f", "null", "-"});
    EXPECT_EQ(decode.exit_code, 0) << decode.err;
    EXPECT_EQ(decode.err, "");
}

TEST_F(ProbeOverNetworkTest, NothingReceivedIsReported) {
    const test::ProgramResult scan = test::RunProgram(
        test::ProgramPath("kestrane-probe"), {"--timeout", "300", "udp://@239.60.0.9:6299"});
    EXPECT_EQ(scan.exit_code, 7);
    EXPECT_NE(scan.err.find("nothing received"), std::string::npos) << scan.err;
    EXPECT_EQ(scan.out, "");
}

}  // namespace
}  // namespace velvica::testing
