// Multicast sending sockets.

#include "tools/velvica_stream/multicast_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace velvica::stream {

// Owns one UDP socket handle, where -1 means none. Open builds it in steps: it creates the socket,
// chooses the interface, sets TTL and loopback, then connects, and Send relies on that connection
// for its destination. Moves hand the handle over and leave -1 behind, so that it keeps a single
// owner.
MulticastSocket::~MulticastSocket() {
    Close();
}

MulticastSocket::MulticastSocket(MulticastSocket&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

MulticastSocket& MulticastSocket::operator=(MulticastSocket&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

void MulticastSocket::Close() noexcept {
    if (handle_ >= 0)
        ::close(handle_);
    handle_ = -1;
}

bool MulticastSocket::Open(const StreamAddress& destination, std::uint32_t interfaceAddress,
                           int ttl, std::string& error) {
    // Reopening drops the earlier socket first; its handle would otherwise be overwritten and
    // leak.
    Close();
    // The reason of the call that just failed, kept before anything else can change errno.
    const auto fail = [&](int code, const std::string& step) {
        error = step + ": " + std::strerror(code);
        // A step that fails after the socket exists leaves no half-configured handle behind:
        // handle_ is -1 again.
        Close();
        return false;
    };
    handle_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (handle_ < 0)
        return fail(errno, "cannot create a UDP socket");
    in_addr interface {};
    interface.s_addr = interfaceAddress;
    if (::setsockopt(handle_, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface) != 0)
        return fail(errno, "cannot send through the interface " + Ipv4Text(interfaceAddress));
    if (::setsockopt(handle_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0)
        return fail(errno, "cannot set the multicast TTL to " + std::to_string(ttl));
    const int loop = 1;
    if (::setsockopt(handle_, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0)
        return fail(errno, "cannot turn multicast loopback on");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The group is already in network byte order, while the port is kept in host order and needs
    // htons.
    address.sin_addr.s_addr = destination.group;
    address.sin_port = htons(destination.port);
    // Connecting finds the route now, so that an unreachable group is reported before sending.
    if (::connect(handle_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail(errno, "cannot send to " + destination.Text());
    return true;
}

int MulticastSocket::Send(std::span<const std::uint8_t> datagram) {
    const ssize_t sent = ::send(handle_, datagram.data(), datagram.size(), 0);
    if (sent < 0)
        return errno;
    // A short count sets no errno, so EMSGSIZE stands in for it and 0 keeps meaning a whole
    // datagram.
    return static_cast<std::size_t>(sent) == datagram.size() ? 0 : EMSGSIZE;
}

}  // namespace velvica::stream
