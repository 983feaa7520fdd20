#pragma once
// NumberedSender: sends numbered transport-stream datagrams (seven null packets, 1316 bytes)
// to a multicast group through the loopback interface (interface address 127.0.0.1, TTL 0) at
// a constant bit rate, with sendmmsg in short batches. The number n of each datagram sits in
// bytes 4 to 11 (little endian), inside the first packet's payload. It refuses to send outside
// a private network namespace (tests/support/network_namespace.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velvica::bench {

inline constexpr std::size_t kDatagramSize = 1316;
inline constexpr std::size_t kNumberOffset = 4;

// The number a datagram carries.
std::uint64_t DatagramNumber(const std::uint8_t* datagram);

class NumberedSender {
public:
    // Group as dotted text, port in host byte order.
    NumberedSender(const std::string& group, std::uint16_t port);
    ~NumberedSender();
    NumberedSender(const NumberedSender&) = delete;
    NumberedSender& operator=(const NumberedSender&) = delete;

    bool Ready() const { return socket_ >= 0; }

    struct Result {
        std::uint64_t sent = 0;
        std::uint64_t failed = 0;  // refused by the kernel (counted, not retried)
        double seconds = 0;
    };
    // Sends the datagrams numbered first .. first + count - 1 at `bitsPerSecond` of payload.
    Result Send(std::uint64_t first, std::uint64_t count, double bitsPerSecond);

private:
    int socket_ = -1;
    std::vector<std::uint8_t> address_;  // sockaddr_in
};

}  // namespace velvica::bench
