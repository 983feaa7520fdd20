#pragma once
// MulticastSender: sends test datagrams to a multicast group through the loopback interface
// (interface address 127.0.0.1, TTL 0), optionally paced to a bit rate. Refuses to send
// outside the private network of network_namespace.h.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velvica::testing {

class MulticastSender {
public:
    // Group as dotted text, port in host byte order.
    MulticastSender(const std::string& group, std::uint16_t port);
    ~MulticastSender();
    MulticastSender(const MulticastSender&) = delete;
    MulticastSender& operator=(const MulticastSender&) = delete;

    // False when the socket could not be set up (or there is no private network).
    bool Ready() const { return socket_ >= 0; }
    // Sends one datagram; false when it was not sent whole.
    bool Send(std::span<const std::byte> payload);
    // Sends every datagram in order, paced so that the payload bytes go out at about
    // `bitsPerSecond`. Returns how many were sent.
    std::size_t SendPaced(const std::vector<std::vector<std::byte>>& datagrams,
                          double bitsPerSecond);

private:
    int socket_ = -1;
    std::vector<std::byte> address_;  // sockaddr_in
};

}  // namespace velvica::testing
