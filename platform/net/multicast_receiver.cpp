// The shared set-up of multicast receiving sockets.

#include "platform/net/multicast_receiver.h"

#include <cerrno>
#include <cstdio>

#include "platform/debug/debug_output.h"

namespace velvica::net {

// Configures a socket in a fixed order: buffer sizes, address reuse, membership, bind.
// joinedByIndex carries the outcome of the index join forward and decides whether an interface
// address is selected before the bind and a second join follows it. Failures up to address reuse,
// and a failed bind, end the set-up early; the socket is left open for the caller.
HRESULT SetUpMulticastReceiver(UdpSocket& socket, const MulticastSource& source,
                               const MulticastReceiverOptions& options) {
    OutputDebugStringA("Setting socket options...\n");
    HRESULT hr = socket.SetReceiveBuffer(options.receiveBufferBytes);
    if (SUCCEEDED(hr))
        hr = socket.SetSendBuffer(0);
    if (FAILED(hr)) {
        OutputDebugStringA("Setting socket buffer size option failed\n");
        return hr;
    }
    // Has to precede the bind, since address reuse is checked when the socket is bound.
    hr = socket.SetReuseAddress(true);
    if (FAILED(hr)) {
        OutputDebugStringA("Setting reuse address option failed.\n");
        return hr;
    }

    OutputDebugStringA("Joining to multicast group.\n");
    bool joinedByIndex = false;
    if (source.interfaceIndex != -1) {
        hr = socket.JoinGroupOnInterface(source.group, source.port, source.interfaceIndex);
        joinedByIndex = SUCCEEDED(hr);
        if (!joinedByIndex && options.reportIndexJoinError) {
            // Fits the longest value: 24 characters of text, 11 for a negative ten-digit number,
            // the newline and the terminator make 37.
            char text[48];
            std::snprintf(text, sizeof text, "MCAST_JOIN_GROUP error: %d\n", errno);
            OutputDebugStringA(text);
        }
    }
    if (!joinedByIndex) {
        OutputDebugStringA("MCAST_JOIN_GROUP option failed. Selecting NIC by it's Ipv4 ip\n");
        OutputDebugStringA("Binding socket\n");
        if (FAILED(socket.SetMulticastInterface(source.interfaceAddress)))
            OutputDebugStringA("Setting output interface failed\n");
    } else {
        OutputDebugStringA("Binding socket\n");
    }
    if (FAILED(socket.Bind(source.group, source.port))) {
        OutputDebugStringA("Binding failed\n");
        // 0x801 is positive, so a caller testing FAILED() would carry on with an unbound socket.
        return kBindFailed;
    }
    // Skipped after an index join, which already holds the membership. As the result is dropped,
    // S_OK does not prove that the group was joined.
    if (!joinedByIndex)
        (void)socket.JoinGroup(source.group, source.interfaceAddress);
    return S_OK;
}

}  // namespace velvica::net
