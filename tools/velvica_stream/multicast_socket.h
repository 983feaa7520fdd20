#pragma once

// The sending socket of one channel: UDP, connected to its group and port, sending through
// the interface with a given address (IP_MULTICAST_IF) with a given multicast TTL and with
// multicast loopback on, so that receivers on the same machine get the stream.

#include <cstdint>
#include <span>
#include <string>

#include "tools/velvica_stream/stream_address.h"

namespace velvica::stream {

class MulticastSocket {
public:
    MulticastSocket() = default;
    ~MulticastSocket();
    MulticastSocket(MulticastSocket&& other) noexcept;
    MulticastSocket& operator=(MulticastSocket&& other) noexcept;
    MulticastSocket(const MulticastSocket&) = delete;
    MulticastSocket& operator=(const MulticastSocket&) = delete;

    // `interfaceAddress` in network byte order. False with `error` set (the step and the
    // system's reason) when the socket cannot be set up.
    bool Open(const StreamAddress& destination, std::uint32_t interfaceAddress, int ttl,
              std::string& error);
    // Sends one datagram; 0 when it went out whole, otherwise the errno.
    int Send(std::span<const std::uint8_t> datagram);

private:
    void Close() noexcept;

    int handle_ = -1;
};

}  // namespace velvica::stream
