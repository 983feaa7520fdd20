// ReceiveLoop: datagrams reach the sink whole, in order and contiguous, whatever their sizes
// and however many arrive at once; stops are prompt and can take what still waits.

#include "platform/net/receive_loop.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/net/multicast_receiver.h"
#include "tests/support/datagram_stream.h"
#include "tests/support/multicast_sender.h"
#include "tests/support/private_network.h"

namespace velvica::net {
namespace {

constexpr std::uint16_t kPort = 5600;
constexpr const char* kGroup = "239.20.0.1";

// Gathers datagrams into chunks of at least `keep` bytes, all in one buffer that it reuses
// (and scribbles over) as soon as a chunk is complete, as a receiver handing its chunks on
// would: a loop that touched a handed-over chunk would show up as damaged data.
class ChunkSink final : public DatagramSink {
public:
    explicit ChunkSink(std::size_t keep) : keep_(keep), buffer_(keep + kMaxDatagramSize) {}

    Space NextSpace() override {
        std::lock_guard guard(lock_);
        if (endAfterChunks_ != 0 && chunks_.size() >= endAfterChunks_)
            return {};
        return {buffer_.data() + fill_, buffer_.size() - fill_, keep_ - fill_};
    }

    void Received(std::size_t bytes) override {
        std::lock_guard guard(lock_);
        fill_ += bytes;
        received_ += bytes;
        ++datagrams_;
        if (fill_ >= keep_) {
            chunks_.emplace_back(reinterpret_cast<const char*>(buffer_.data()), fill_);
            std::memset(buffer_.data(), 0xEE, buffer_.size());
            fill_ = 0;
        }
        changed_.notify_all();
    }

    void ReceiveFailed(HRESULT error) override {
        std::lock_guard guard(lock_);
        failures_.push_back(error);
    }

    void LoopEnded() override {
        std::lock_guard guard(lock_);
        ++ended_;
        changed_.notify_all();
    }

    bool WaitForBytes(std::size_t bytes) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(5),
                                 [&] { return received_ >= bytes; });
    }
    bool WaitForEnd() {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(5), [&] { return ended_ > 0; });
    }

    // Every byte received: the chunks and the partly filled rest.
    std::string All() const {
        std::lock_guard guard(lock_);
        std::string all;
        for (const std::string& chunk : chunks_)
            all += chunk;
        all.append(reinterpret_cast<const char*>(buffer_.data()), fill_);
        return all;
    }
    std::vector<std::string> Chunks() const {
        std::lock_guard guard(lock_);
        return chunks_;
    }
    std::size_t Datagrams() const {
        std::lock_guard guard(lock_);
        return datagrams_;
    }
    int Ended() const {
        std::lock_guard guard(lock_);
        return ended_;
    }
    std::vector<HRESULT> Failures() const {
        std::lock_guard guard(lock_);
        return failures_;
    }
    void EndAfterChunks(std::size_t chunks) {
        std::lock_guard guard(lock_);
        endAfterChunks_ = chunks;
    }

private:
    const std::size_t keep_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::byte> buffer_;
    std::size_t fill_ = 0;
    std::size_t received_ = 0;
    std::size_t datagrams_ = 0;
    std::size_t endAfterChunks_ = 0;
    int ended_ = 0;
    std::vector<std::string> chunks_;
    std::vector<HRESULT> failures_;
};

class ReceiveLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::InPrivateNetwork())
            return;
        ASSERT_EQ(socket_.Open(), S_OK);
        in_addr group{};
        ::inet_pton(AF_INET, kGroup, &group);
        in_addr loopback{};
        ::inet_pton(AF_INET, "127.0.0.1", &loopback);
        ASSERT_EQ(SetUpMulticastReceiver(socket_, {group.s_addr, htons(kPort), loopback.s_addr},
                                         {.receiveBufferBytes = 32 << 20}),
                  S_OK);
    }

    // Sends every datagram before the loop runs, so that they wait together in the socket
    // and the loop takes them in batches.
    void SendAll(const std::vector<std::vector<std::byte>>& datagrams) {
        testing::MulticastSender sender(kGroup, kPort);
        ASSERT_TRUE(sender.Ready());
        for (const std::vector<std::byte>& datagram : datagrams)
            ASSERT_TRUE(sender.Send(datagram));
    }

    UdpSocket socket_;
    ReceiveLoop loop_;
};

struct LayoutCase {
    const char* name;
    std::vector<std::size_t> sizes;
    std::size_t count;
    std::size_t keep;

    // Names the case in test listings.
    friend void PrintTo(const LayoutCase& value, std::ostream* out) { *out << value.name; }
};

class ReceiveLoopLayoutTest : public ReceiveLoopTest,
                              public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ReceiveLoopLayoutTest, ChunksHoldEveryDatagramInOrder) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    const LayoutCase& layout = GetParam();
    const auto datagrams = testing::MakeDatagrams(layout.count, layout.sizes);
    SendAll(datagrams);
    ChunkSink sink(layout.keep);
    ASSERT_EQ(loop_.Start(socket_.Handle(), sink, "test-recv"), S_OK);
    const std::string expected = testing::Concatenate(datagrams);
    ASSERT_TRUE(sink.WaitForBytes(expected.size()));
    loop_.Stop();

    EXPECT_EQ(sink.All(), expected);
    EXPECT_EQ(sink.Datagrams(), layout.count);
    EXPECT_TRUE(sink.Failures().empty());
    EXPECT_EQ(sink.Ended(), 1);
    // A chunk is complete with its first datagram at or past `keep` bytes.
    std::size_t largest = 0;
    for (std::size_t size : layout.sizes)
        largest = std::max(largest, size);
    for (const std::string& chunk : sink.Chunks()) {
        EXPECT_GE(chunk.size(), layout.keep);
        EXPECT_LT(chunk.size(), layout.keep + largest);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ReceiveLoopLayoutTest,
    ::testing::Values(
        // The usual stream: 50 datagrams of 1316 bytes fill a chunk exactly.
        LayoutCase{"constant_1316", {1316}, 500, 65800},
        LayoutCase{"odd_sizes", {1317, 9, 1473, 4099, 188, 9001, 1, 2047}, 400, 65800},
        // Datagrams longer than the ones before them spill over and are moved into place.
        LayoutCase{"growing", {100, 100, 100, 100, 3000, 3000, 40000}, 210, 65800},
        LayoutCase{"shrinking", {9000, 9000, 1316, 188, 1}, 200, 65800},
        // Chunks end inside a batch: the rest of the batch goes to the next chunk.
        LayoutCase{"small_chunks", {1316, 1316, 1316, 2000}, 300, 3000},
        LayoutCase{"chunk_per_datagram", {1316, 7, 65507}, 60, 1},
        LayoutCase{"zero_length", {1316, 0, 1316}, 90, 65800}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(ReceiveLoopTest, StopCanTakeWhatWaitsInTheSocket) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    const std::size_t sizes[] = {1316, 777};
    const auto datagrams = testing::MakeDatagrams(300, sizes);
    SendAll(datagrams);
    ChunkSink sink(65800);
    ASSERT_EQ(loop_.Start(socket_.Handle(), sink, "test-recv"), S_OK);
    loop_.Stop(ReceiveLoop::StopMode::kDeliverQueued);
    EXPECT_EQ(sink.All(), testing::Concatenate(datagrams));
    EXPECT_EQ(sink.Ended(), 1);
}

TEST_F(ReceiveLoopTest, StopsWhileNothingArrivesAndStartsAgain) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    ChunkSink sink(65800);
    ASSERT_EQ(loop_.Start(socket_.Handle(), sink, "test-recv"), S_OK);
    EXPECT_EQ(loop_.Start(socket_.Handle(), sink, "test-recv"), E_FAIL);
    loop_.Stop();
    EXPECT_EQ(sink.Ended(), 1);
    EXPECT_FALSE(loop_.Started());
    loop_.Stop();  // nothing to stop

    // A second run on the same loop receives again.
    ASSERT_EQ(loop_.Start(socket_.Handle(), sink, "test-recv"), S_OK);
    const std::size_t size[] = {500};
    const auto datagrams = testing::MakeDatagrams(3, size);
    SendAll(datagrams);
    ASSERT_TRUE(sink.WaitForBytes(1500));
    loop_.Stop();
    EXPECT_EQ(sink.All(), testing::Concatenate(datagrams));
    EXPECT_EQ(sink.Ended(), 2);
}

TEST_F(ReceiveLoopTest, SinkWithoutSpaceEndsTheLoop) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    ChunkSink sink(1000);
    sink.EndAfterChunks(2);
    const std::size_t size[] = {600};
    const auto datagrams = testing::MakeDatagrams(10, size);
    SendAll(datagrams);
    ASSERT_EQ(loop_.Start(socket_.Handle(), sink, "test-recv"), S_OK);
    ASSERT_TRUE(sink.WaitForEnd());
    EXPECT_EQ(sink.Chunks().size(), 2u);
    EXPECT_EQ(sink.Datagrams(), 4u);
    EXPECT_TRUE(sink.Failures().empty());
    loop_.Stop();
    EXPECT_EQ(sink.Ended(), 1);
}

TEST_F(ReceiveLoopTest, InvalidSocketIsReportedAsAFailure) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    ChunkSink sink(65800);
    EXPECT_EQ(loop_.Start(-1, sink, "test-recv"), E_INVALIDARG);
    // A descriptor number far above any open one.
    ASSERT_EQ(loop_.Start(1 << 20, sink, "test-recv"), S_OK);
    ASSERT_TRUE(sink.WaitForEnd());
    loop_.Stop();
    ASSERT_EQ(sink.Failures().size(), 1u);
    EXPECT_EQ(sink.Failures()[0], HRESULT_FROM_ERRNO(EBADF));
}

}  // namespace
}  // namespace velvica::net
