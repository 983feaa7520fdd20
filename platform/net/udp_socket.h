#pragma once
// UdpSocket: an owned IPv4 datagram socket and the options the receivers set on it. Addresses
// and ports are passed in network byte order, as they travel between the components. Every
// failing call returns the errno as an HRESULT (HRESULT_FROM_ERRNO) and leaves errno set.

#include <cstdint>

#include "platform/com/hresult.h"

namespace velvica::net {

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket() { Close(); }
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Creates the socket (blocking, closed on exec). An open socket is closed first.
    HRESULT Open();
    void Close();
    bool IsOpen() const { return handle_ >= 0; }
    int Handle() const { return handle_; }

    // The kernel's receive queue limit. SO_RCVBUFFORCE is tried first, so that a process
    // allowed to (CAP_NET_ADMIN) gets the size it asks for beyond net.core.rmem_max; others
    // get SO_RCVBUF, which the kernel caps there. Negative sizes count as 0 (the minimum).
    HRESULT SetReceiveBuffer(int bytes);
    // The limit in force as the kernel reports it (twice the requested bytes, which it uses
    // for its bookkeeping), or -1 when it cannot be read.
    int ReceiveBufferLimit() const;
    HRESULT SetSendBuffer(int bytes);
    HRESULT SetReuseAddress(bool reuse);
    // IP_MULTICAST_IF: the interface of outgoing multicast datagrams, by its address.
    HRESULT SetMulticastInterface(std::uint32_t interfaceAddress);
    HRESULT Bind(std::uint32_t address, std::uint16_t port);
    // IP_ADD_MEMBERSHIP: joins `group` on the interface with address `interfaceAddress`
    // (0: the interface the routing table gives for the group).
    HRESULT JoinGroup(std::uint32_t group, std::uint32_t interfaceAddress);
    // MCAST_JOIN_GROUP: joins `group` on the interface with index `interfaceIndex`.
    HRESULT JoinGroupOnInterface(std::uint32_t group, std::uint16_t port,
                                 std::int32_t interfaceIndex);
    // The bound port (network byte order), or 0 when it cannot be read.
    std::uint16_t LocalPort() const;

private:
    HRESULT SetIntOption(int level, int name, int value);

    int handle_ = -1;
};

}  // namespace velvica::net
