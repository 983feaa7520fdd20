#pragma once
// The set-up every multicast receiver of the system performs on its socket: buffer sizes,
// address reuse, group membership by interface index or interface address, and the bind,
// with the fixed debug texts of each step.

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/net/udp_socket.h"

namespace velvica::net {

// What to receive. Addresses and port in network byte order.
struct MulticastSource {
    std::uint32_t group = 0;
    std::uint16_t port = 0;
    std::uint32_t interfaceAddress = 0;  // 0: any
    std::int32_t interfaceIndex = -1;    // -1: none; join by interface address
};

struct MulticastReceiverOptions {
    int receiveBufferBytes = 0;
    // Writes "MCAST_JOIN_GROUP error: %d\n" when the join by interface index fails.
    bool reportIndexJoinError = false;
};

// The result of a failed bind: a plain value rather than an errno HRESULT, and one that
// SUCCEEDED() takes for success, so callers compare with S_OK.
inline constexpr HRESULT kBindFailed = 0x801;

// Prepares the open `socket` to receive `source`:
//  1. SO_RCVBUF as asked and SO_SNDBUF 0, then SO_REUSEADDR; a failure returns its error.
//  2. With an interface index: MCAST_JOIN_GROUP on that interface. Without one, or when that
//     join fails: IP_MULTICAST_IF to the interface address (a failure is only reported) and
//     IP_ADD_MEMBERSHIP on that address after the bind (its result is not examined).
//  3. The bind to the group address and the port, in either case; a failure returns
//     kBindFailed. The group address is what this system's kernel filters multicast
//     deliveries by: a socket bound to an interface's own address would receive none, and
//     one bound to the wildcard address would also get other groups joined on the same port.
//     A unicast local address in place of the group receives unicast datagrams sent to it.
HRESULT SetUpMulticastReceiver(UdpSocket& socket, const MulticastSource& source,
                               const MulticastReceiverOptions& options);

}  // namespace velvica::net
