#pragma once

// Where a channel is sent: "udp://GROUP:PORT" (or "udp://@GROUP:PORT", as channel lists
// write it) with an IPv4 multicast group. Other destinations are refused, so that a typing
// slip cannot send a stream to a host instead of a group.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velvica::stream {

struct StreamAddress {
    std::uint32_t group = 0;  // network byte order
    std::uint16_t port = 0;   // host byte order, 1 to 65535

    // "udp://GROUP:PORT"
    std::string Text() const;
    bool operator==(const StreamAddress&) const = default;
};

struct ParsedAddress {
    std::optional<StreamAddress> address;
    std::string error;  // why the text was refused, when it was
};

ParsedAddress ParseStreamAddress(std::string_view text);

// A dotted IPv4 address in network byte order.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);
std::string Ipv4Text(std::uint32_t address);

}  // namespace velvica::stream
