// UdpSocket over the POSIX socket calls.

#include "platform/net/udp_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace velvica::net {

namespace {

// Call this right after the failing call, because a later library call may overwrite errno.
HRESULT LastError() {
    return HRESULT_FROM_ERRNO(errno);
}

sockaddr_in MakeAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    // No htons here: the port already arrives in network order, so 5004 (0x138C) must be held as
    // the bytes 13 8C. Converting again would swap them on a little-endian machine.
    socketAddress.sin_port = port;
    socketAddress.sin_addr.s_addr = address;
    return socketAddress;
}

}  // namespace

// The source is left at -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    // Without this test a self-move would close the socket and leave the object empty.
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

HRESULT UdpSocket::Open() {
    Close();
    handle_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return handle_ >= 0 ? S_OK : LastError();
}

void UdpSocket::Close() {
    if (handle_ >= 0) {
        ::close(handle_);
        // Clearing the handle makes a repeated Close harmless. The kernel may give the same number
        // to a new descriptor, which a second close would otherwise hit.
        handle_ = -1;
    }
}

HRESULT UdpSocket::SetIntOption(int level, int name, int value) {
    if (::setsockopt(handle_, level, name, &value, sizeof value) != 0)
        return LastError();
    return S_OK;
}

HRESULT UdpSocket::SetReceiveBuffer(int bytes) {
    if (bytes < 0)
        bytes = 0;
    // Any failure of the forced request leads to the capped one, and the caller sees just the
    // second result.
    if (SetIntOption(SOL_SOCKET, SO_RCVBUFFORCE, bytes) == S_OK)
        return S_OK;
    return SetIntOption(SOL_SOCKET, SO_RCVBUF, bytes);
}

int UdpSocket::ReceiveBufferLimit() const {
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(handle_, SOL_SOCKET, SO_RCVBUF, &value, &length) != 0)
        return -1;
    return value;
}

HRESULT UdpSocket::SetSendBuffer(int bytes) {
    return SetIntOption(SOL_SOCKET, SO_SNDBUF, bytes < 0 ? 0 : bytes);
}

// Takes effect for a later Bind, so set it before binding.
HRESULT UdpSocket::SetReuseAddress(bool reuse) {
    return SetIntOption(SOL_SOCKET, SO_REUSEADDR, reuse ? 1 : 0);
}

HRESULT UdpSocket::SetMulticastInterface(std::uint32_t interfaceAddress) {
    in_addr address{};
    address.s_addr = interfaceAddress;
    if (::setsockopt(handle_, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address) != 0)
        return LastError();
    return S_OK;
}

HRESULT UdpSocket::Bind(std::uint32_t address, std::uint16_t port) {
    const sockaddr_in socketAddress = MakeAddress(address, port);
    if (::bind(handle_, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress) !=
        0) {
        return LastError();
    }
    return S_OK;
}

HRESULT UdpSocket::JoinGroup(std::uint32_t group, std::uint32_t interfaceAddress) {
    ip_mreq request{};
    request.imr_multiaddr.s_addr = group;
    request.imr_interface.s_addr = interfaceAddress;
    if (::setsockopt(handle_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0)
        return LastError();
    return S_OK;
}

HRESULT UdpSocket::JoinGroupOnInterface(std::uint32_t group, std::uint16_t port,
                                        std::int32_t interfaceIndex) {
    group_req request{};
    request.gr_interface = static_cast<std::uint32_t>(interfaceIndex);
    const sockaddr_in groupAddress = MakeAddress(group, port);
    // gr_group is a sockaddr_storage, larger than sockaddr_in. The copy fills its front and the
    // rest stays zero from the initialiser.
    std::memcpy(&request.gr_group, &groupAddress, sizeof groupAddress);
    if (::setsockopt(handle_, IPPROTO_IP, MCAST_JOIN_GROUP, &request, sizeof request) != 0)
        return LastError();
    return S_OK;
}

// After a Bind to port 0 this gives the port the kernel picked. A socket not yet bound also yields
// 0.
std::uint16_t UdpSocket::LocalPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(handle_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return address.sin_port;
}

}  // namespace velvica::net
