// SetUpMulticastReceiver: every way of joining receives the group, and the steps report as
// the receivers expect.

#include "platform/net/multicast_receiver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "platform/debug/debug_output.h"
#include "tests/support/multicast_sender.h"
#include "tests/support/private_network.h"

namespace velvica::net {
namespace {

// Each test opens a UdpSocket, describes a group, port and interface in a MulticastSource, and
// hands both to SetUpMulticastReceiver. The result is judged by the HRESULT, by the debug texts
// gathered in a DebugCapture and, where a MulticastSender follows, by what ReceiveOne reads back.
// Set-up has to finish before anything is sent, because a group datagram that arrives before the
// join is not kept for later. The tests need a private network, so they send and bind without
// touching the real one.
constexpr std::uint16_t kPort = 5500;

// inet_pton stores the address in network byte order, and it is passed on unchanged, just as the
// ports go through htons. Text that is not an IPv4 address leaves the zeroed value, 0.0.0.0.
std::uint32_t Address(const char* text) {
    in_addr address{};
    ::inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

// The next datagram on `socket`, or an empty text when none comes within a second.
std::string ReceiveOne(const UdpSocket& socket) {
    pollfd descriptor{socket.Handle(), POLLIN, 0};
    // A timeout gives 0 and an error gives -1, so both end here with an empty text.
    if (::poll(&descriptor, 1, 1000) != 1)
        return {};
    char buffer[2048];
    // Readiness from poll is no promise that recv finds data, so MSG_DONTWAIT keeps the test from
    // hanging. A payload over 2048 bytes would come back cut short.
    const ssize_t length = ::recv(socket.Handle(), buffer, sizeof buffer, MSG_DONTWAIT);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// Expected output when the join ends up using the interface address. The comparison covers the
// whole list, so order and spelling count.
const std::vector<std::string> kByAddressTexts = {
    "Setting socket options...\n", "Joining to multicast group.\n",
    "MCAST_JOIN_GROUP option failed. Selecting NIC by it's Ipv4 ip\n", "Binding socket\n"};

struct JoinCase {
    const char* name;
    const char* interfaceAddress;
    std::int32_t interfaceIndex;  // kLoopbackIndex: the index of lo
    bool reportIndexJoinError;
    std::vector<std::string> texts;

    // Names the case in test listings.
    friend void PrintTo(const JoinCase& value, std::ostream* out) { *out << value.name; }
};

// Stands in the table for an index known only at run time; the test body replaces it with
// if_nametoindex("lo"). It differs from -1, with which the cases expect the join by address.
constexpr std::int32_t kLoopbackIndex = -2;

class JoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinTest, ReceivesTheGroup) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    const JoinCase& join = GetParam();
    MulticastSource source;
    source.group = Address("239.10.0.1");
    source.port = htons(kPort);
    source.interfaceAddress = Address(join.interfaceAddress);
    source.interfaceIndex = join.interfaceIndex == kLoopbackIndex
                                ? static_cast<std::int32_t>(::if_nametoindex("lo"))
                                : join.interfaceIndex;
    UdpSocket socket;
    ASSERT_EQ(socket.Open(), S_OK);
    // Created after Open, so the exact comparison below sees just the texts of the set-up.
    DebugCapture capture;
    ASSERT_EQ(SetUpMulticastReceiver(socket, source,
                                     {.receiveBufferBytes = 1 << 20,
                                      .reportIndexJoinError = join.reportIndexJoinError}),
              S_OK);
    EXPECT_EQ(capture.Texts(), join.texts);

    testing::MulticastSender sender("239.10.0.1", kPort);
    ASSERT_TRUE(sender.Ready());
    // The case name makes the payload unique, so a datagram from another case cannot pass for this
    // one.
    const std::string payload = "payload for " + std::string(join.name);
    ASSERT_TRUE(sender.Send(std::as_bytes(std::span(payload))));
    EXPECT_EQ(ReceiveOne(socket), payload);
}

// With index 9999 and reporting on, the error line carries ENODEV, which is 19 on Linux; with
// reporting off the same failure leaves just the usual texts. The lambda uses the case names as
// test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Joins, JoinTest,
    ::testing::Values(JoinCase{"loopback_address", "127.0.0.1", -1, false, kByAddressTexts},
                      JoinCase{"any_address", "0.0.0.0", -1, true, kByAddressTexts},
                      JoinCase{"loopback_index",
                               "0.0.0.0",
                               kLoopbackIndex,
                               true,
                               {"Setting socket options...\n", "Joining to multicast group.\n",
                                "Binding socket\n"}},
                      // No such interface: reported when asked to, then joined by address.
                      JoinCase{"unknown_index",
                               "127.0.0.1",
                               9999,
                               true,
                               {"Setting socket options...\n", "Joining to multicast group.\n",
                                "MCAST_JOIN_GROUP error: " + std::to_string(ENODEV) + "\n",
                                "MCAST_JOIN_GROUP option failed. Selecting NIC by it's Ipv4 ip\n",
                                "Binding socket\n"}},
                      JoinCase{"unknown_index_quiet", "127.0.0.1", 9999, false, kByAddressTexts}),
    [](const ::testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.name); });

// On Linux a socket bound to the wildcard address can by default also get groups that other
// sockets joined. Both receivers therefore share port 5500 and are set up before the first send.
TEST(MulticastReceiverTest, ReceivesOnlyItsOwnGroup) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    UdpSocket first;
    UdpSocket second;
    ASSERT_EQ(first.Open(), S_OK);
    ASSERT_EQ(second.Open(), S_OK);
    const MulticastReceiverOptions options{.receiveBufferBytes = 1 << 20};
    ASSERT_EQ(SetUpMulticastReceiver(
                  first, {Address("239.10.0.2"), htons(kPort), Address("127.0.0.1"), -1}, options),
              S_OK);
    ASSERT_EQ(SetUpMulticastReceiver(
                  second, {Address("239.10.0.3"), htons(kPort), Address("127.0.0.1"), -1}, options),
              S_OK);

    testing::MulticastSender toFirst("239.10.0.2", kPort);
    testing::MulticastSender toSecond("239.10.0.3", kPort);
    const std::string one = "for the first group";
    const std::string two = "for the second group";
    // This goes out first, so if it leaked to the second receiver, that one would read it before
    // its own text.
    ASSERT_TRUE(toFirst.Send(std::as_bytes(std::span(one))));
    ASSERT_TRUE(toSecond.Send(std::as_bytes(std::span(two))));
    EXPECT_EQ(ReceiveOne(first), one);
    EXPECT_EQ(ReceiveOne(second), two);
}

TEST(MulticastReceiverTest, InterfaceAddressOfNoInterfaceIsReportedAndSetUpGoesOn) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    UdpSocket socket;
    ASSERT_EQ(socket.Open(), S_OK);
    DebugCapture capture;
    // Documentation range: no interface has it, nothing is sent to it.
    EXPECT_EQ(SetUpMulticastReceiver(
                  socket, {Address("239.10.0.4"), htons(kPort), Address("192.0.2.1"), -1}, {}),
              S_OK);
    EXPECT_TRUE(capture.Contains("Setting output interface failed\n"));
}

TEST(MulticastReceiverTest, BindFailureGivesItsOwnValue) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    // A socket on the port without address reuse keeps every other socket off it.
    UdpSocket blocker;
    ASSERT_EQ(blocker.Open(), S_OK);
    // Bound to all addresses on 5501, before the receiver tries. The different port keeps this
    // clash away from the tests on 5500.
    ASSERT_EQ(blocker.Bind(0, htons(kPort + 1)), S_OK);

    UdpSocket socket;
    ASSERT_EQ(socket.Open(), S_OK);
    DebugCapture capture;
    EXPECT_EQ(SetUpMulticastReceiver(
                  socket, {Address("239.10.0.5"), htons(kPort + 1), Address("127.0.0.1"), -1}, {}),
              kBindFailed);
    // Pins the number itself, so changing the constant fails here even though the check above
    // would still pass.
    EXPECT_EQ(kBindFailed, 2049);
    EXPECT_TRUE(capture.Contains("Binding failed\n"));
}

}  // namespace
}  // namespace velvica::net
