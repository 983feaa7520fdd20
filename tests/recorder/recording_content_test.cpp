// A recording is the concatenation of every datagram payload sent, for the usual 1316-byte
// datagrams and for odd sizes, at a low and at a high rate, with the recorder's default
// sizes. A datagram may only be missing where the kernel counted a receive-buffer overflow;
// that loss is reported, and the figures of each run are printed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/recorder/recorder_test_support.h"
#include "tests/support/datagram_stream.h"
#include "tests/support/multicast_sender.h"
#include "tests/support/private_network.h"

namespace velvica {
namespace {

using testing::Address;

struct RateCase {
    const char* name;
    std::vector<std::size_t> sizes;
    std::size_t count;
    double bitsPerSecond;

    // Names the case in test listings.
    friend void PrintTo(const RateCase& value, std::ostream* out) { *out << value.name; }
};

class RecordingContentTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(RecordingContentTest, FileIsEveryPayloadInOrder) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    const RateCase& run = GetParam();
    constexpr const char* kGroup = "239.60.0.1";
    constexpr std::uint16_t kPort = 6200;
    const auto datagrams = testing::MakeDatagrams(run.count, run.sizes);
    const std::string expected = testing::Concatenate(datagrams);

    testing::TempDir folder;
    const std::string path = folder / "content.ts.mpg";
    ComPtr<ITallywick> recorder = testing::CreateRecorder();
    ASSERT_TRUE(recorder);
    ASSERT_EQ(recorder->SetOutputFile(path.c_str()), S_OK);
    ASSERT_EQ(recorder->SetSource(Address(kGroup), kPort, Address("127.0.0.1"), -1), S_OK);
    ASSERT_EQ(recorder->Start(), S_OK);

    const std::int64_t dropsBefore = testing::UdpReceiveBufferErrors();
    testing::MulticastSender sender(kGroup, kPort);
    ASSERT_TRUE(sender.Ready());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(sender.SendPaced(datagrams, run.bitsPerSecond), datagrams.size());
    const double seconds = testing::SecondsSince(start);
    const auto stop = std::chrono::steady_clock::now();
    ASSERT_EQ(recorder->Stop(), S_OK);
    recorder = nullptr;  // returns once the file is written and closed
    const double stopSeconds = testing::SecondsSince(stop);
    const std::int64_t drops = testing::UdpReceiveBufferErrors() - dropsBefore;

    const std::string file = testing::ReadFile(path);
    const testing::RecordingMatch match = testing::MatchRecording(file, datagrams);
    std::printf(
        "[recording] %s: sent %zu datagrams, %zu bytes in %.3f s (%.1f Mbit/s); file %zu bytes; "
        "missing %zu datagrams; receive-buffer overflows %lld; Stop and Release took %.3f s\n",
        run.name, datagrams.size(), expected.size(), seconds,
        static_cast<double>(expected.size()) * 8 / seconds / 1e6, file.size(), match.missing,
        static_cast<long long>(drops), stopSeconds);
    EXPECT_TRUE(match.ordered) << "the file holds bytes that were not sent in this order";
    if (file != expected) {
        // Only acceptable as the kernel's overflow of the socket's receive buffer.
        EXPECT_EQ(static_cast<std::int64_t>(match.missing), drops)
            << "datagrams missing without a receive-buffer overflow";
        std::printf("[recording] %s: %zu datagrams lost, all to receive-buffer overflow\n",
                    run.name, match.missing);
    }
}

const std::vector<std::size_t> kTransportStream = {1316};
const std::vector<std::size_t> kOddSizes = {1317, 9, 1473, 4099, 188, 9001, 1, 2047, 65507};

INSTANTIATE_TEST_SUITE_P(
    Rates, RecordingContentTest,
    ::testing::Values(
        // About 0.4 s each at 1 Mbit/s: less than one chunk, all of it written by the stop.
        RateCase{"ts_1mbit", kTransportStream, 38, 1e6}, RateCase{"odd_1mbit", kOddSizes, 9, 1e6},
        // About 0.5 s each at 400 Mbit/s: some 25 MB, a few hundred chunks.
        RateCase{"ts_400mbit", kTransportStream, 19000, 400e6},
        RateCase{"odd_400mbit", kOddSizes, 2700, 400e6}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velvica
