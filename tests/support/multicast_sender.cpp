// MulticastSender over a plain UDP socket bound to loopback.

#include "tests/support/multicast_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "tests/support/network_namespace.h"

namespace velvica::testing {

// Each early return leaves `socket_` at -1, which is what makes Ready() false and Send() refuse.
MulticastSender::MulticastSender(const std::string& group, std::uint16_t port) {
    if (!InPrivateNetwork())
        return;
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(port);
    if (::inet_pton(AF_INET, group.c_str(), &destination.sin_addr) != 1)
        return;
    address_.resize(sizeof destination);
    std::memcpy(address_.data(), &destination, sizeof destination);

    const int handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return;
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    // TTL 0 keeps the datagrams on this host, and the loop option lets receivers on the same host
    // get them.
    const int ttl = 0;
    const int loop = 1;
    // The kernel may cap this size, so the result of setting it is ignored, while a failure of one
    // of the three options below gives the socket up.
    const int sendBuffer = 4 << 20;
    if (::setsockopt(handle, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback) != 0 ||
        ::setsockopt(handle, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
        ::setsockopt(handle, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
        ::close(handle);
        return;
    }
    (void)::setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    // Ownership passes to the object here; until then a failing path has to close the handle
    // itself.
    socket_ = handle;
}

MulticastSender::~MulticastSender() {
    if (socket_ >= 0)
        ::close(socket_);
}

bool MulticastSender::Send(std::span<const std::byte> payload) {
    if (socket_ < 0)
        return false;
    const ssize_t sent = ::sendto(socket_, payload.data(), payload.size(), 0,
                                  reinterpret_cast<const sockaddr*>(address_.data()),
                                  static_cast<socklen_t>(address_.size()));
    // The size is cast to the signed type so that the -1 of a failed sendto compares unequal. An
    // empty payload counts as sent when sendto returns 0.
    return sent == static_cast<ssize_t>(payload.size());
}

// Due times are measured from `start`, not from the previous send, so a late wake-up is made good
// by the following datagrams. At 10,000,000 bits per second, 1250-byte datagrams fall due 1 ms
// apart. A failed send still uses up its time. `bitsPerSecond` must be above zero, since it
// divides.
std::size_t MulticastSender::SendPaced(const std::vector<std::vector<std::byte>>& datagrams,
                                       double bitsPerSecond) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    double bits = 0;
    std::size_t sent = 0;
    for (const std::vector<std::byte>& datagram : datagrams) {
        if (Send(datagram))
            ++sent;
        // Ahead of the rate: wait until the bytes sent so far are due.
        bits += 8.0 * static_cast<double>(datagram.size());
        const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(bits / bitsPerSecond));
        if (due > Clock::now())
            std::this_thread::sleep_until(due);
    }
    return sent;
}

}  // namespace velvica::testing
