// Every way the filter stops: before it ran, while it scans, in the playing phase (the first
// Stop leaves reception running, the second ends it), released without a Stop, with the
// demuxing thread still at its start gate, in scan-only mode, and with a file source whose
// reading is braked by full queues. Each ends at once and frees what the pipeline holds (the
// address sanitizer build checks the freeing).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/filter/filter_harness.h"
#include "tests/filter/stream_sender.h"
#include "tests/media/fixture_path.h"
#include "tests/support/private_network.h"

namespace velvica::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kGroup = "239.60.1.1";
// A stop that takes longer than this has hung.
constexpr auto kPromptly = std::chrono::seconds(3);

std::vector<std::uint8_t> Fixture() {
    return ReadBytes(test::FixturePath("h264_small.ts"));
}

template <typename F>
Clock::duration Timed(F&& action) {
    const Clock::time_point start = Clock::now();
    action();
    return Clock::now() - start;
}

class StopPathsTest : public ::testing::Test {
protected:
    void SetUp() override { VELVICA_REQUIRE_PRIVATE_NETWORK(); }
};

TEST_F(StopPathsTest, BeforeRun) {
    FilterUnderTest filter;
    ASSERT_TRUE(filter.Ready());
    EXPECT_LT(Timed([&] {
                  EXPECT_EQ(filter.filter->Stop(), S_OK);
                  EXPECT_EQ(filter.filter->Stop(), S_OK);
              }),
              kPromptly);
}

TEST_F(StopPathsTest, WhileScanningANetworkThatSendsNothing) {
    FilterUnderTest filter;
    ASSERT_TRUE(filter.Ready());
    ASSERT_EQ(filter.RunMulticast(kGroup, 6301), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(Timed([&] { EXPECT_EQ(filter.filter->Stop(), S_OK); }), kPromptly);
    EXPECT_EQ(filter.Counters().parse_finished, 1);
    // A torn-down filter does not start again.
    EXPECT_EQ(filter.filter->Run(0), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(filter.Counters().parse_finished, 1);
}

TEST_F(StopPathsTest, PlayingPhaseNeedsTwoStops) {
    StreamSender sender(kGroup, 6302, Fixture(), {});
    FilterUnderTest filter;
    ASSERT_TRUE(filter.Ready());
    ASSERT_EQ(filter.RunMulticast(kGroup, 6302), S_OK);
    ASSERT_TRUE(filter.events->WaitFor(kEventTablesComplete, 20000));
    ASSERT_EQ(filter.control->SelectStreams(0x100, 0x101, 0, 0), S_OK);
    ASSERT_EQ(filter.control->EnableOutputs(2), S_OK);

    // The first Stop only stops the filter's state: reception goes on.
    EXPECT_LT(Timed([&] { EXPECT_EQ(filter.filter->Stop(), S_OK); }), kPromptly);
    const std::uint64_t before = filter.Counters().bytes_taken;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(filter.Counters().bytes_taken, before);
    EXPECT_EQ(filter.Counters().parse_finished, 0);

    // The second ends it.
    EXPECT_LT(Timed([&] { EXPECT_EQ(filter.filter->Stop(), S_OK); }), kPromptly);
    const std::uint64_t after = filter.Counters().bytes_taken;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(filter.Counters().bytes_taken, after);
    EXPECT_EQ(filter.Counters().parse_finished, 1);
}

// Released without a Stop: the last Release tears everything down, with frames queued and
// chunks waiting.
TEST_F(StopPathsTest, ReleasedWhilePlaying) {
    StreamSender sender(kGroup, 6303, Fixture(), {});
    auto filter = std::make_unique<FilterUnderTest>();
    ASSERT_TRUE(filter->Ready());
    ASSERT_EQ(filter->RunMulticast(kGroup, 6303), S_OK);
    ASSERT_TRUE(filter->events->WaitFor(kEventTablesComplete, 20000));
    ASSERT_EQ(filter->control->SelectStreams(0x100, 0x101, 0, 0), S_OK);
    ASSERT_EQ(filter->control->EnableOutputs(2), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(filter->Counters().frames_queued[0], 0);
    EXPECT_LT(Timed([&] {
                  filter->filter->JoinFilterGraph(nullptr, nullptr);
                  filter->control = nullptr;
                  filter->diagnostics = nullptr;
                  filter->filter = nullptr;
              }),
              kPromptly);
}

// Tables complete, but no host ever enables an output: the demuxing thread waits at its
// gate while chunks pile up.
TEST_F(StopPathsTest, ReleasedWithTheStartGateClosed) {
    StreamSender sender(kGroup, 6304, Fixture(), {});
    auto filter = std::make_unique<FilterUnderTest>();
    ASSERT_TRUE(filter->Ready());
    ASSERT_EQ(filter->RunMulticast(kGroup, 6304), S_OK);
    ASSERT_TRUE(filter->events->WaitFor(kEventTablesComplete, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(filter->Counters().chunks_queued, 0);
    EXPECT_LT(Timed([&] { filter.reset(); }), kPromptly);
}

TEST_F(StopPathsTest, ScanOnly) {
    StreamSender sender(kGroup, 6305, Fixture(), {});
    FilterUnderTest filter;
    ASSERT_TRUE(filter.Ready());
    ASSERT_EQ(filter.RunMulticast(kGroup, 6305, "127.0.0.1", true), S_OK);
    ASSERT_TRUE(filter.events->WaitFor(kEventTablesComplete, 20000));
    EXPECT_LT(Timed([&] { EXPECT_EQ(filter.filter->Stop(), S_OK); }), kPromptly);
    EXPECT_EQ(filter.Counters().parse_finished, 1);
}

// A file longer than the queues may hold: with nothing taking frames the reading is braked
// (the throttle closes above 300 frames), and the parsing thread waits for it.
TEST_F(StopPathsTest, FileSourceBrakedByFullQueues) {
    const std::vector<std::uint8_t> fixture = Fixture();
    std::vector<std::uint8_t> longer;
    for (int i = 0; i < 12; ++i)
        longer.insert(longer.end(), fixture.begin(), fixture.end());
    ScratchFolder folder;
    WriteBytes(folder / "long.ts", longer);

    FilterUnderTest filter;
    ASSERT_TRUE(filter.Ready());
    ASSERT_EQ(filter.RunFile(folder / "long.ts"), S_OK);
    ASSERT_TRUE(filter.events->WaitFor(kEventTablesComplete, 20000));
    ASSERT_EQ(filter.control->SelectStreams(0x100, 0x101, 0, 0), S_OK);
    ASSERT_EQ(filter.control->EnableOutputs(4 | 8), S_OK);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (filter.Counters().frames_queued[0] <= 300 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(filter.Counters().frames_queued[0], 300);
    // Braked: the file is not read to its end.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::uint64_t taken = filter.Counters().bytes_taken;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(filter.Counters().bytes_taken, taken);
    EXPECT_LT(taken, longer.size());

    EXPECT_LT(Timed([&] {
                  EXPECT_EQ(filter.filter->Stop(), S_OK);
                  EXPECT_EQ(filter.filter->Stop(), S_OK);
              }),
              kPromptly);
    EXPECT_EQ(filter.Counters().parse_finished, 1);
}

}  // namespace
}  // namespace velvica::testing
