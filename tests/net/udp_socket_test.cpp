// UdpSocket: options reach the kernel and failures come back as errno HRESULTs.

#include "platform/net/udp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace velvica::net {
namespace {

std::uint32_t Address(const char* text) {
    in_addr address{};
    ::inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

TEST(UdpSocketTest, FailuresAreErrnoResults) {
    UdpSocket closed;
    EXPECT_EQ(closed.SetReuseAddress(true), HRESULT_FROM_ERRNO(EBADF));
    EXPECT_EQ(closed.Bind(0, 0), HRESULT_FROM_ERRNO(EBADF));

    UdpSocket socket;
    ASSERT_EQ(socket.Open(), S_OK);
    // An address no interface here has (documentation range; nothing is sent).
    EXPECT_EQ(socket.Bind(Address("192.0.2.1"), 0), HRESULT_FROM_ERRNO(EADDRNOTAVAIL));
    EXPECT_EQ(static_cast<std::uint32_t>(socket.Bind(Address("192.0.2.1"), 0)), 0x80070063u);
}

// Whether this process may exceed net.core.rmem_max (CAP_NET_ADMIN of the first namespace).
bool MayForceReceiveBuffer() {
    UdpSocket probe;
    if (probe.Open() != S_OK)
        return false;
    const int bytes = 4096;
    return ::setsockopt(probe.Handle(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0;
}

TEST(UdpSocketTest, ReceiveBufferIsForcedBeyondTheSystemLimitWherePermitted) {
    UdpSocket socket;
    ASSERT_EQ(socket.Open(), S_OK);
    constexpr int kBytes = 64 << 20;  // well above any default rmem_max
    ASSERT_EQ(socket.SetReceiveBuffer(kBytes), S_OK);
    if (MayForceReceiveBuffer()) {
        // The kernel reports twice the size asked for (its bookkeeping share).
        EXPECT_EQ(socket.ReceiveBufferLimit(), 2 * kBytes);
    } else {
        // Capped at the system limit, and still no error.
        EXPECT_GT(socket.ReceiveBufferLimit(), 0);
        EXPECT_LT(socket.ReceiveBufferLimit(), 2 * kBytes);
    }
}

TEST(UdpSocketTest, NegativeReceiveBufferGivesTheMinimum) {
    UdpSocket socket;
    ASSERT_EQ(socket.Open(), S_OK);
    const int before = socket.ReceiveBufferLimit();
    ASSERT_EQ(socket.SetReceiveBuffer(-5), S_OK);
    EXPECT_GT(socket.ReceiveBufferLimit(), 0);
    EXPECT_LT(socket.ReceiveBufferLimit(), before);
}

TEST(UdpSocketTest, MoveHandsTheSocketOver) {
    UdpSocket first;
    ASSERT_EQ(first.Open(), S_OK);
    const int handle = first.Handle();
    UdpSocket second(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(second.Handle(), handle);
    second.Close();
    EXPECT_FALSE(second.IsOpen());
}

}  // namespace
}  // namespace velvica::net
