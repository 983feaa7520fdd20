// CRecorderReceiver: chunk boundaries, the stop that keeps every received byte, the set-up
// steps and their failures.

#include "recorder/recorder_receiver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <string>
#include <vector>

#include "platform/debug/debug_output.h"
#include "platform/net/udp_socket.h"
#include "tests/recorder/recorder_test_support.h"
#include "tests/support/datagram_stream.h"
#include "tests/support/multicast_sender.h"
#include "tests/support/private_network.h"

namespace velvica {
namespace {

using testing::Address;

constexpr const char* kGroup = "239.40.0.1";
// In host byte order: the sender takes it like this, while SetSource and Bind get it through
// htons.
constexpr std::uint16_t kPort = 6000;

// GoogleTest builds a new fixture for each test, so each starts with a fresh receiver and an empty
// queue.
class RecorderReceiverTest : public ::testing::Test {
protected:
    void Configure() {
        receiver_.SetSource(Address(kGroup), htons(kPort), Address("127.0.0.1"), -1);
    }

    // An ASSERT in here leaves this helper but not the calling test, which runs on with the
    // failure recorded.
    void Send(const std::vector<std::vector<std::byte>>& datagrams) {
        testing::MulticastSender sender(kGroup, kPort);
        ASSERT_TRUE(sender.Ready());
        for (const std::vector<std::byte>& datagram : datagrams)
            ASSERT_TRUE(sender.Send(datagram));
    }

    // Waits (up to 5 s) until `count` chunks are queued.
    bool WaitForChunks(std::size_t count) {
        // At most 50 waits of 100 ms. The count is read again after each wait, because the event
        // tells that something was queued but not how much.
        for (int i = 0; i < 50 && receiver_.Queue().Count() < count; ++i)
            receiver_.ChunkReady().Wait(100);
        return receiver_.Queue().Count() >= count;
    }

    // Empties the queue, so a later count shows new chunks only. The explicit length keeps zero
    // bytes in the payload.
    std::vector<std::string> TakeChunks() {
        std::vector<std::string> chunks;
        for (const auto& chunk : receiver_.Queue().TakeAll()) {
            chunks.emplace_back(reinterpret_cast<const char*>(chunk->data.get()),
                                static_cast<std::size_t>(chunk->size));
        }
        return chunks;
    }

    CRecorderReceiver receiver_;
};

TEST(RecorderReceiverDefaultsTest, NewReceiverHasNoSourceAndTheDefaultSizes) {
    // Must exist before the receiver to catch the constructor's text. This is why the test builds
    // its own receiver instead of using the fixture's.
    DebugCapture capture;
    CRecorderReceiver receiver;
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{"Receiver constructor called.\n"});
    EXPECT_EQ(receiver.Source().group, 0u);
    EXPECT_EQ(receiver.Source().port, 0u);
    EXPECT_EQ(receiver.Source().interfaceAddress, 0u);
    EXPECT_EQ(receiver.Source().interfaceIndex, -1);
    // Room for 50 datagrams of 1316 bytes; the receive buffer below is 80 such chunks.
    EXPECT_EQ(receiver.ChunkSize(), 65800);
    EXPECT_EQ(receiver.ReceiveBufferSize(), 5264000);
    EXPECT_FALSE(receiver.Receiving());

    receiver.SetBufferSizes(-3, 1000);
    EXPECT_EQ(receiver.ChunkSize(), 1);  // below 1: every datagram a chunk of its own
    EXPECT_EQ(receiver.ReceiveBufferSize(), 1000);
}

// 120 datagrams are 157920 bytes: two chunks of 65800 and a rest of 26320, which is 20 datagrams.
TEST_F(RecorderReceiverTest, FiftyDatagramsOf1316BytesMakeAChunkAndStopKeepsTheRest) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    Configure();
    ASSERT_EQ(receiver_.StartReceiver(), S_OK);
    const std::size_t size[] = {1316};
    const auto datagrams = testing::MakeDatagrams(120, size);
    Send(datagrams);
    ASSERT_TRUE(WaitForChunks(2));
    receiver_.StopReceiver();
    EXPECT_FALSE(receiver_.Receiving());
    // The stop leaves the event set, so a consumer waiting for data wakes up and finds the last
    // chunk.
    EXPECT_TRUE(receiver_.ChunkReady().IsSet());

    const std::vector<std::string> chunks = TakeChunks();
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].size(), 65800u);
    EXPECT_EQ(chunks[1].size(), 65800u);
    // The partly filled chunk is queued by the stop, not dropped.
    EXPECT_EQ(chunks[2].size(), 20u * 1316);
    EXPECT_EQ(chunks[0] + chunks[1] + chunks[2], testing::Concatenate(datagrams));

    receiver_.StopReceiver();  // again: nothing more
    EXPECT_EQ(receiver_.Queue().Count(), 0u);
}

// Datagrams are not split: a chunk is closed once it reaches the chunk size. At 9999 bytes it is
// still open and may take one more of 9001, giving 19000, hence the upper limit of just under
// 10000 + 9001.
TEST_F(RecorderReceiverTest, OddDatagramsFillChunksToAtLeastTheChunkSize) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    Configure();
    receiver_.SetBufferSizes(10000, 1 << 20);
    ASSERT_EQ(receiver_.StartReceiver(), S_OK);
    const std::size_t sizes[] = {1317, 9, 1473, 4099, 188, 9001, 1};
    const auto datagrams = testing::MakeDatagrams(90, sizes);
    Send(datagrams);
    // Called without waiting for chunks, so the stop itself has to collect whatever is still in
    // the socket.
    receiver_.StopReceiver();

    const std::vector<std::string> chunks = TakeChunks();
    std::string all;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        all += chunks[i];
        // The last chunk is exempt, since the stop queues it however little it holds.
        if (i + 1 < chunks.size()) {
            EXPECT_GE(chunks[i].size(), 10000u);
            EXPECT_LT(chunks[i].size(), 10000u + 9001u);
        }
    }
    EXPECT_EQ(all, testing::Concatenate(datagrams));
}

TEST_F(RecorderReceiverTest, BufferSizesSetAfterTheSourceAreUsed) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    Configure();
    receiver_.SetBufferSizes(3 * 1316, 1 << 20);
    // Changing the sizes must not disturb the source set before. Seven datagrams then split into
    // 3, 3 and 1.
    EXPECT_EQ(receiver_.Source().group, Address(kGroup));
    ASSERT_EQ(receiver_.StartReceiver(), S_OK);
    const std::size_t size[] = {1316};
    Send(testing::MakeDatagrams(7, size));
    ASSERT_TRUE(WaitForChunks(2));
    receiver_.StopReceiver();
    const std::vector<std::string> chunks = TakeChunks();
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].size(), 3u * 1316);
    EXPECT_EQ(chunks[1].size(), 3u * 1316);
    EXPECT_EQ(chunks[2].size(), 1316u);
}

TEST_F(RecorderReceiverTest, SetUpAndStopWriteTheirSteps) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    Configure();
    // Started after the fixture built its receiver, so the constructor's text is not in the list.
    // The list is compared as soon as the start returns, so the worker's line must have been
    // written by then.
    DebugCapture capture;
    ASSERT_EQ(receiver_.StartReceiver(), S_OK);
    EXPECT_EQ(capture.Texts(),
              (std::vector<std::string>{
                  "Socket Init called\n", "WsaStartup initialized.\n", "Create Socket called.\n",
                  "Creating completion port.\n", "Setting socket options...\n",
                  "Joining to multicast group.\n",
                  "MCAST_JOIN_GROUP option failed. Selecting NIC by it's Ipv4 ip\n",
                  "Binding socket\n", "Receiving..\n", "Worker Thread started.\n"}));
    // Cleared so that the silence of the second start can be seen.
    capture.Clear();
    EXPECT_EQ(receiver_.StartReceiver(), S_OK);  // already open: nothing happens
    EXPECT_TRUE(capture.Texts().empty());
    receiver_.StopReceiver();
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{"Stopped receiving:"});
}

TEST_F(RecorderReceiverTest, JoinByInterfaceIndexReceivesToo) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    // The interface address is 0 here, so the index alone selects the loopback interface.
    receiver_.SetSource(Address(kGroup), htons(kPort), 0,
                        static_cast<std::int32_t>(::if_nametoindex("lo")));
    // With a chunk size of one datagram, four datagrams must give four chunks.
    receiver_.SetBufferSizes(1316, 1 << 20);
    ASSERT_EQ(receiver_.StartReceiver(), S_OK);
    const std::size_t size[] = {1316};
    const auto datagrams = testing::MakeDatagrams(4, size);
    Send(datagrams);
    ASSERT_TRUE(WaitForChunks(4));
    receiver_.StopReceiver();
    const std::vector<std::string> chunks = TakeChunks();
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0] + chunks[1] + chunks[2] + chunks[3], testing::Concatenate(datagrams));
}

TEST_F(RecorderReceiverTest, BindFailureReturns0x801AndALaterStartTriesAgain) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    Configure();
    // Held by pointer so that the port can be freed in the middle of the test. Bound to address 0
    // it occupies the port on all interfaces.
    auto blocker = std::make_unique<net::UdpSocket>();
    ASSERT_EQ(blocker->Open(), S_OK);
    ASSERT_EQ(blocker->Bind(0, htons(kPort)), S_OK);
    DebugCapture capture;
    // 0x801 is positive, so FAILED would not catch it; callers have to compare with S_OK.
    EXPECT_EQ(receiver_.StartReceiver(), 0x801);
    EXPECT_TRUE(capture.Contains("Binding failed\n"));
    EXPECT_FALSE(capture.Contains("Worker Thread started.\n"));
    EXPECT_FALSE(receiver_.Receiving());

    blocker.reset();
    // A start on an open receiver also answers S_OK without doing anything, so Receiving is
    // checked as well: the failed attempt must not have left the receiver looking open.
    EXPECT_EQ(receiver_.StartReceiver(), S_OK);
    EXPECT_TRUE(receiver_.Receiving());
    receiver_.StopReceiver();
}

}  // namespace
}  // namespace velvica
