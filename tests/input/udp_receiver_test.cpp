// The receiver's UDP source, fed by a test sender on loopback inside the private network:
// datagram bytes fill the slots in order, discard mode while the consumer is stalled, every
// way of joining, the set-up failures, and stops that end promptly in every state.

#include <gtest/gtest.h>
#include <net/if.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "filter/input/udp_receiver.h"
#include "platform/debug/debug_output.h"
#include "platform/net/udp_socket.h"
#include "tests/input/input_test_support.h"
#include "tests/support/datagram_stream.h"
#include "tests/support/multicast_sender.h"
#include "tests/support/private_network.h"

namespace velvica {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Address;
using testing::TakenChunk;
using Datagrams = std::vector<std::vector<std::byte>>;

// Drives a CUdpReceiver over loopback: the fixture configures it, Init joins and binds,
// StartReceiving begins filling slots, and a MulticastSender supplies datagrams. The test body
// plays the consumer, polling the receiver's queue with WaitForQueued and emptying it with
// TakeChunks, so a test that leaves the queue alone is a stalled consumer. ExpectedChunks models
// the chunking rule separately, and received bytes are compared with that model or with the
// concatenated datagrams. Sender and receiver share one group and port, so settings must be in
// place before Init, and Init must succeed before StartReceiving.
constexpr const char* kGroup = "239.60.0.1";
constexpr std::uint16_t kPort = 6100;
constexpr std::int32_t kThreshold = CUdpReceiver::kChunkThreshold;
// Seven 188-byte transport-stream packets: 7 * 188 = 1316. Fifty such datagrams make 65,800 bytes,
// the point at which a chunk closes, and the datagram counts in the tests below rest on that.
constexpr std::size_t kTsDatagram = 1316;

// The fixture and its receiver are built before SetUp runs. A skip raised in SetUp keeps the test
// body from running, so without a private namespace nothing is sent.
class UdpReceiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!::velvica::testing::InPrivateNetwork())
            GTEST_SKIP() << "needs a private network namespace: "
                         << ::velvica::testing::PrivateNetworkProblem();
    }

    // Address and port go in as network byte order, the address through inet_pton and the port
    // through htons. An index of -1 selects no interface by index, which leaves the join to the
    // interface address.
    static void Configure(CUdpReceiver& receiver, const char* interfaceAddress = "127.0.0.1",
                          std::int32_t interfaceIndex = -1) {
        receiver.SetGroupAddress(Address(kGroup));
        receiver.SetPort(htons(kPort));
        receiver.SetInterfaceAddress(Address(interfaceAddress));
        receiver.SetInterfaceIndex(interfaceIndex);
        receiver.SetSourceKind(CUdpReceiver::kSourceUdp);
    }

    // The three steps depend on their order: Init uses the configured group, port and interface,
    // and StartReceiving returns E_FAIL while there is no socket. An ASSERT here leaves only this
    // helper, not the test that called it.
    void Start() {
        Configure(receiver_);
        ASSERT_EQ(receiver_.Init(), S_OK);
        ASSERT_EQ(receiver_.StartReceiving(), S_OK);
    }

    // Sends at 200 Mbit/s, which the receiver takes without kernel drops.
    static void Send(const Datagrams& datagrams) {
        testing::MulticastSender sender(kGroup, kPort);
        ASSERT_TRUE(sender.Ready());
        // Comparing the result with the number of datagrams makes a short send fail here, instead
        // of showing up later as a missing chunk.
        ASSERT_EQ(sender.SendPaced(datagrams, 200e6), datagrams.size());
    }

    // Each test gets a fresh receiver, so slot numbering and drop counters start anew. Tests that
    // don't stop it leave the ending to its destructor.
    CUdpReceiver receiver_;
};

// The chunks the receiver hands over for `datagrams`: each datagram's bytes appended in
// order, a chunk closed as soon as it holds the threshold; the rest stays in the slot.
std::vector<std::string> ExpectedChunks(const Datagrams& datagrams) {
    // The size is tested after a whole datagram is appended, so a datagram is never split and a
    // chunk may exceed the threshold. With 65,799 bytes collected, one more datagram of 1316
    // closes a chunk of 67,115. An empty datagram adds nothing and closes nothing.
    std::vector<std::string> chunks;
    std::string current;
    for (const std::vector<std::byte>& datagram : datagrams) {
        current.append(reinterpret_cast<const char*>(datagram.data()), datagram.size());
        if (current.size() >= static_cast<std::size_t>(kThreshold)) {
            chunks.push_back(current);
            current.clear();
        }
    }
    // A remainder below the threshold is left out of the result: 170 datagrams of 1316 bytes give
    // three chunks, and the last 20 datagrams are not expected in the queue.
    return chunks;
}

struct ChunkCase {
    const char* name;
    std::vector<std::size_t> sizes;  // one datagram each
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ChunkCase. It prints the case name where the object's raw bytes would otherwise appear.
void PrintTo(const ChunkCase& value, std::ostream* out) {
    *out << value.name;
}

// The parentheses matter: with braces the same arguments would make the two-element list {count,
// size}.
std::vector<std::size_t> Repeat(std::size_t size, std::size_t count) {
    return std::vector<std::size_t>(count, size);
}

// The first list is taken by value, so it can be extended and returned without touching the
// caller's vector.
std::vector<std::size_t> Concat(std::vector<std::size_t> a, const std::vector<std::size_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ChunkBoundaryTest : public UdpReceiverTest,
                          public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ChunkBoundaryTest, DatagramBytesFillTheSlotsInOrder) {
    Start();
    const std::vector<std::size_t>& sizes = GetParam().sizes;
    // One datagram per listed size, so the sender and ExpectedChunks work from the same sequence.
    Datagrams datagrams = testing::MakeDatagrams(sizes.size(), sizes);
    // Garbage: most datagrams are no transport stream at all (no 0x47, odd lengths).
    Send(datagrams);
    const std::vector<std::string> expected = ExpectedChunks(datagrams);
    // Reaching the expected count proves only that enough chunks came. The pause that follows
    // gives a surplus chunk time to show up, and the exact size check then catches it.
    ASSERT_TRUE(testing::WaitForQueued(receiver_.Queue(), static_cast<int>(expected.size())));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // no further chunk comes
    const std::vector<TakenChunk> chunks = testing::TakeChunks(receiver_.Queue());
    receiver_.StopReceiving();

    ASSERT_EQ(chunks.size(), expected.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of 65 kB or
        // more; the index says which chunk differs.
        EXPECT_TRUE(chunks[i].bytes == expected[i]) << "chunk " << i;
        EXPECT_GE(chunks[i].bytes.size(), static_cast<std::size_t>(kThreshold));
        // The fullest possible slot holds 65,799 bytes, one short of the threshold, plus the
        // largest UDP payload over IPv4, 65,507: together 131,306. The slot capacity has to stay
        // above that sum, because a datagram is accepted whole.
        EXPECT_LT(chunks[i].bytes.size(), static_cast<std::size_t>(CUdpReceiver::kSlotCapacity));
        // Slots are used in ring order and there are ten of them, so an eleventh chunk would be
        // back at index 0.
        EXPECT_EQ(chunks[i].slotIndex, static_cast<int>(i % 10));
    }
    // Rules out the receiver having discarded anything, which could otherwise pass as bytes still
    // waiting in an unfinished slot.
    EXPECT_EQ(receiver_.DroppedBytes(), 0u);
}

// Worked through, the cases give 1 chunk; 3 chunks with 20 datagrams left over; 1 chunk of 67,115
// bytes; 1 chunk of 131,306 with 10 bytes left; and 2 chunks of 66,000 and 69,007 with 41,510
// bytes left. The lambda turns the name into part of the test name, so names must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ChunkBoundaryTest,
    ::testing::Values(
        // Fifty transport-stream datagrams reach the threshold exactly: handed over at once.
        ChunkCase{"FiftyTsDatagramsMakeOneChunk", Repeat(kTsDatagram, 50)},
        ChunkCase{"ThreeChunksOfTsDatagrams", Repeat(kTsDatagram, 170)},
        // One byte short waits for the next datagram, which goes into the same chunk.
        ChunkCase{"OneByteShortWaitsForTheNextDatagram",
                  Concat(Concat(Repeat(kTsDatagram, 49), {kTsDatagram - 1}), {kTsDatagram})},
        // The largest datagram on a slot one byte short of the threshold still fits.
        ChunkCase{"LargestDatagramOnAnAlmostFullSlot", {65000, 799, 65507, 10}},
        // Lengths that are no multiple of 188, and empty datagrams, are just bytes.
        ChunkCase{"OddAndEmptyDatagrams",
                  Concat(Repeat(1000, 70), {0, 7, 0, 65000, 1, 189, 1317, 0, 40000, 3})}),
    [](const ::testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.name); });

TEST_F(UdpReceiverTest, SlotsFreedByTheConsumerAreFilledAgain) {
    Start();
    // 500 datagrams at 50 to a chunk fill all ten slots exactly, with no datagram left to be
    // discarded.
    Send(testing::MakeDatagrams(500, std::vector<std::size_t>{kTsDatagram}));
    ASSERT_TRUE(testing::WaitForQueued(receiver_.Queue(), 10));
    EXPECT_EQ(testing::TakeChunks(receiver_.Queue()).size(), 10u);
    Send(testing::MakeDatagrams(50, std::vector<std::size_t>{kTsDatagram}));
    ASSERT_TRUE(testing::WaitForQueued(receiver_.Queue(), 1));
    // After slot 9 the ring wraps, so the eleventh chunk must come from slot 0, which TakeChunks
    // has just released.
    EXPECT_EQ(testing::TakeChunks(receiver_.Queue())[0].slotIndex, 0);
}

TEST_F(UdpReceiverTest, StalledConsumerSendsTheReceiverIntoDiscardModeUntilASlotFrees) {
    Start();
    // Read before any sending, so that losses in the kernel's socket buffer can be told apart from
    // datagrams the receiver itself discards.
    const std::int64_t kernelDropsBefore = testing::UdpReceiveBufferErrors();
    // 600 datagrams: ten slots of 50, then 100 with no free slot.
    const Datagrams datagrams = testing::MakeDatagrams(660, std::vector<std::size_t>{kTsDatagram});
    const Datagrams first(datagrams.begin(), datagrams.begin() + 600);
    const Datagrams after(datagrams.begin() + 600, datagrams.end());
    Send(first);
    ASSERT_TRUE(testing::WaitForQueued(receiver_.Queue(), 10));
    // The tenth chunk can be queued while the last 100 datagrams are still being read, so the drop
    // counter is polled. The deadline turns a counter that never gets there into a failed
    // expectation instead of a hang.
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (receiver_.DroppedDatagrams() < 100 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(receiver_.DroppedDatagrams(), 100u);
    // 600 sent less 10 * 50 stored leaves 100 datagrams, or 131,600 bytes.
    EXPECT_EQ(receiver_.DroppedBytes(), 100u * kTsDatagram);
    // With every slot queued and none popped, FirstFree reports -1.
    EXPECT_EQ(receiver_.Queue().FirstFree(), -1);

    // The consumer catches up; the next datagrams go into the freed slots.
    std::vector<TakenChunk> chunks = testing::TakeChunks(receiver_.Queue());
    // Sent only after the queue has been emptied, otherwise these datagrams would be discarded as
    // well. Of the 60, the first 50 close a chunk and the other 10 stay in the next slot.
    Send(after);
    ASSERT_TRUE(testing::WaitForQueued(receiver_.Queue(), 1));
    for (TakenChunk& chunk : testing::TakeChunks(receiver_.Queue()))
        chunks.push_back(std::move(chunk));
    receiver_.StopReceiving();

    ASSERT_EQ(chunks.size(), 11u);
    const Datagrams kept(datagrams.begin(), datagrams.begin() + 500);
    // Datagrams 500 to 599 fell into discard mode, so the stream resumes at 600, and the eleventh
    // chunk ends before 650.
    const Datagrams resumed(datagrams.begin() + 600, datagrams.begin() + 650);
    std::string slots;
    for (std::size_t i = 0; i < 10; ++i)
        slots += chunks[i].bytes;
    // Bytes received in discard mode appear in no chunk.
    EXPECT_TRUE(slots == testing::Concatenate(kept));
    EXPECT_TRUE(chunks[10].bytes == testing::Concatenate(resumed));
    EXPECT_EQ(chunks[10].slotIndex, 0);
    // Still 100: once slots are free again, nothing more may be discarded.
    EXPECT_EQ(receiver_.DroppedDatagrams(), 100u);
    // A negative starting value skips the comparison with the kernel's counter.
    if (kernelDropsBefore >= 0) {
        EXPECT_EQ(testing::UdpReceiveBufferErrors(), kernelDropsBefore);
    }
}

struct JoinCase {
    const char* name;
    const char* interfaceAddress;
    std::int32_t interfaceIndex;  // kLoopbackIndex: the index of lo
    std::vector<std::string> texts;
};

void PrintTo(const JoinCase& value, std::ostream* out) {
    *out << value.name;
}

// A marker that the test replaces at run time; it differs from -1, which the cases use for joining
// by address.
constexpr std::int32_t kLoopbackIndex = -2;
const std::vector<std::string> kSetUpTexts = {
    "Socket Init called\n", "WsaStartup initialized.\n", "Create Socket called.\n",
    "Setting socket options...\n", "Joining to multicast group.\n"};

// Appends what one way of joining writes to the texts common to all of them. The result is
// compared whole, so both order and the line breaks count.
std::vector<std::string> SetUpTexts(std::vector<std::string> join) {
    std::vector<std::string> texts = kSetUpTexts;
    texts.insert(texts.end(), join.begin(), join.end());
    return texts;
}

// Expected whenever the join ends up going by address. That includes an index of -1, where no
// numbered error line comes before it.
const std::string kByAddress = "MCAST_JOIN_GROUP option failed. Selecting NIC by it's Ipv4 ip\n";

class JoinTest : public UdpReceiverTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(JoinTest, ReceivesTheGroup) {
    const JoinCase& join = GetParam();
    // The index of lo is looked up when the test runs because the case table can't know it
    // beforehand.
    const std::int32_t index = join.interfaceIndex == kLoopbackIndex
                                   ? static_cast<std::int32_t>(::if_nametoindex("lo"))
                                   : join.interfaceIndex;
    Configure(receiver_, join.interfaceAddress, index);
    // Created after the receiver and its configuration, so the captured texts are those of Init
    // alone.
    DebugCapture capture;
    ASSERT_EQ(receiver_.Init(), S_OK);
    EXPECT_EQ(capture.Texts(), join.texts);
    ASSERT_EQ(receiver_.StartReceiving(), S_OK);
    EXPECT_EQ(receiver_.LocalPort(), htons(kPort));

    // Exactly one chunk's worth, so the chunk is handed over without waiting for further traffic.
    const Datagrams datagrams = testing::MakeDatagrams(50, std::vector<std::size_t>{kTsDatagram});
    Send(datagrams);
    ASSERT_TRUE(testing::WaitForQueued(receiver_.Queue(), 1));
    const std::vector<TakenChunk> chunks = testing::TakeChunks(receiver_.Queue());
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_TRUE(chunks[0].bytes == testing::Concatenate(datagrams));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, JoinTest,
    ::testing::Values(
        JoinCase{"ByInterfaceAddress", "127.0.0.1", -1,
                 SetUpTexts({kByAddress, "Binding socket\n"})},
        JoinCase{"AnyInterface", "0.0.0.0", -1, SetUpTexts({kByAddress, "Binding socket\n"})},
        // The index join also binds, so the stream arrives.
        JoinCase{"ByInterfaceIndex", "0.0.0.0", kLoopbackIndex, SetUpTexts({"Binding socket\n"})},
        JoinCase{"UnknownIndexFallsBackToTheAddress", "127.0.0.1", 999999,
                 SetUpTexts({"MCAST_JOIN_GROUP error: 19\n", kByAddress, "Binding socket\n"})}),
    [](const ::testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.name); });

TEST_F(UdpReceiverTest, ConstructionStartAndStopWriteTheirSteps) {
    DebugCapture capture;
    {
        CUdpReceiver receiver;
        Configure(receiver);
        ASSERT_EQ(receiver.Init(), S_OK);
        // Drops the texts of the constructor and the first Init, so the second Init can be shown
        // to write nothing.
        capture.Clear();
        ASSERT_EQ(receiver.Init(), S_OK);  // the socket exists: nothing more to do
        EXPECT_TRUE(capture.Texts().empty());
        ASSERT_EQ(receiver.StartReceiving(), S_OK);
        receiver.StopReceiving();
    }
    // Checked after the inner scope has ended, so the list also proves that destroying an already
    // stopped receiver writes nothing further.
    EXPECT_EQ(capture.Texts(),
              (std::vector<std::string>{"Receiving..", "Thread started.\n", "Stopped receiving:"}));

    DebugCapture construction;
    CUdpReceiver receiver;
    EXPECT_EQ(construction.Texts(), std::vector<std::string>{"Receiver constructor called.\n"});
}

TEST_F(UdpReceiverTest, SocketReceiveBufferIsRaisedAsFarAsAllowed) {
    Configure(receiver_);
    // Until Init has created the socket there is no buffer to report, and the result is -1.
    EXPECT_EQ(receiver_.ReceiveBufferLimit(), -1);
    ASSERT_EQ(receiver_.Init(), S_OK);
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a privileged process can raise the buffer beyond rmem_max";
    // The kernel reports twice the bytes asked for.
    EXPECT_GE(receiver_.ReceiveBufferLimit(), CUdpReceiver::kReceiveBufferBytes);
}

TEST_F(UdpReceiverTest, BindFailureReturns0x801AndALaterInitTriesAgain) {
    Configure(receiver_);
    // Held by pointer so that the port can be released in the middle of the test.
    auto blocker = std::make_unique<net::UdpSocket>();
    ASSERT_EQ(blocker->Open(), S_OK);
    ASSERT_EQ(blocker->Bind(0, htons(kPort)), S_OK);  // without address reuse
    DebugCapture capture;
    EXPECT_EQ(receiver_.Init(), 0x801);
    EXPECT_TRUE(capture.Contains("Binding failed\n"));
    EXPECT_EQ(receiver_.LocalPort(), 0);  // no half set-up socket is kept

    blocker.reset();
    // The settings made before the failure still apply, so the same receiver needs no second
    // Configure. The traffic that follows shows that the retry really joined and bound.
    ASSERT_EQ(receiver_.Init(), S_OK);
    ASSERT_EQ(receiver_.StartReceiving(), S_OK);
    Send(testing::MakeDatagrams(50, std::vector<std::size_t>{kTsDatagram}));
    EXPECT_TRUE(testing::WaitForQueued(receiver_.Queue(), 1));
}

TEST_F(UdpReceiverTest, StartWithoutASocketFails) {
    Configure(receiver_);
    // StopReceiving must also return normally when the start has failed and no thread exists.
    EXPECT_EQ(receiver_.StartReceiving(), E_FAIL);
    receiver_.StopReceiving();
}

TEST_F(UdpReceiverTest, SecondStartFails) {
    Start();
    EXPECT_EQ(receiver_.StartReceiving(), E_FAIL);
}

// Sends transport-stream datagrams at about 100 Mbit/s until destroyed.
class BackgroundSender {
public:
    // The thread starts inside the initialiser list and reads stop_ at once. That works because
    // stop_ is declared before thread_ and is therefore initialised first; swapping the two
    // members would break it.
    BackgroundSender()
        : thread_([this] {
              testing::MulticastSender sender(kGroup, kPort);
              const Datagrams datagrams =
                  testing::MakeDatagrams(100, std::vector<std::size_t>{kTsDatagram});
              // The flag is looked at between bursts. One burst is 100 * 1316 * 8 = 1,052,800
              // bits, about 10.5 ms at this rate, which is roughly how long the destructor may
              // wait.
              while (!stop_)
                  sender.SendPaced(datagrams, 100e6);
          }) {}
    // The flag has to be set before the join or the loop would never end, and destroying a thread
    // that is still joinable would terminate the process.
    ~BackgroundSender() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The first three have a running receive thread: without traffic, with traffic and free slots, and
// with traffic but all slots taken. The last two have no thread, one with a socket and one
// without.
enum class StopState { kIdle, kStreaming, kDiscarding, kInitialisedOnly, kNeverInitialised };

struct StopCase {
    const char* name;
    StopState state;
    // When true, the destructor alone has to end the thread and close the socket.
    bool destroyWithoutStop;
};

void PrintTo(const StopCase& value, std::ostream* out) {
    *out << value.name;
}

class StopTest : public UdpReceiverTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, EndsPromptlyAndFreesEverything) {
    const StopCase& stop = GetParam();
    // Counted before the sender and the receiver under test exist. The count includes the
    // descriptor used to list the directory, but so does the later one, so the two cancel out.
    const int descriptorsBefore = testing::OpenDescriptors();
    std::unique_ptr<BackgroundSender> sender;
    if (stop.state == StopState::kStreaming || stop.state == StopState::kDiscarding)
        sender = std::make_unique<BackgroundSender>();
    Clock::duration stopTime{};
    {
        auto receiver = std::make_unique<CUdpReceiver>();
        Configure(*receiver);
        if (stop.state != StopState::kNeverInitialised) {
            ASSERT_EQ(receiver->Init(), S_OK);
        }
        if (stop.state != StopState::kNeverInitialised &&
            stop.state != StopState::kInitialisedOnly) {
            ASSERT_EQ(receiver->StartReceiving(), S_OK);
        }
        if (stop.state == StopState::kStreaming) {
            ASSERT_TRUE(testing::WaitForQueued(receiver->Queue(), 2));
            // Popping the chunks frees their slots, so the stop meets a receiver that is still
            // storing data and not one in discard mode.
            testing::TakeChunks(receiver->Queue());
        }
        if (stop.state == StopState::kDiscarding) {
            ASSERT_TRUE(testing::WaitForQueued(receiver->Queue(), 10));
            const auto end = Clock::now() + std::chrono::seconds(5);
            // A full queue alone doesn't prove discard mode; that takes at least one counted drop.
            // Nothing is popped here, so the receiver can't leave that state before the stop.
            while (receiver->DroppedDatagrams() == 0 && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_GT(receiver->DroppedDatagrams(), 0u);
        }
        const Clock::time_point start = Clock::now();
        if (!stop.destroyWithoutStop) {
            receiver->StopReceiving();
            // Stopping closes the socket of a started receiver, but one that was only initialised
            // keeps its socket and port until it is destroyed.
            EXPECT_EQ(receiver->LocalPort(),
                      stop.state == StopState::kInitialisedOnly ? htons(kPort) : std::uint16_t{0});
            receiver->StopReceiving();  // a second stop is harmless
        }
        receiver.reset();
        stopTime = Clock::now() - start;
    }
    // The sender outlives the receiver, so stopping is timed while datagrams still arrive. It must
    // be gone before the count below, which would otherwise include its descriptors.
    sender.reset();
    EXPECT_LT(stopTime, std::chrono::seconds(1));
    EXPECT_EQ(testing::OpenDescriptors(), descriptorsBefore);
}

// All five states are stopped explicitly. The three with a running thread are repeated with
// destruction as the only way to end.
INSTANTIATE_TEST_SUITE_P(
    States, StopTest,
    ::testing::Values(StopCase{"Idle", StopState::kIdle, false},
                      StopCase{"Streaming", StopState::kStreaming, false},
                      StopCase{"Discarding", StopState::kDiscarding, false},
                      StopCase{"InitialisedOnly", StopState::kInitialisedOnly, false},
                      StopCase{"NeverInitialised", StopState::kNeverInitialised, false},
                      StopCase{"IdleDestroyedWithoutStop", StopState::kIdle, true},
                      StopCase{"StreamingDestroyedWithoutStop", StopState::kStreaming, true},
                      StopCase{"DiscardingDestroyedWithoutStop", StopState::kDiscarding, true}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velvica
