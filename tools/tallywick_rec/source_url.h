#pragma once
// The stream address of tallywick-rec's command line: "udp://@GROUP:PORT" (the "@" may be
// left out), as channel lists write it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velvica::rec {

struct SourceUrl {
    std::uint32_t group = 0;  // network byte order
    std::uint16_t port = 0;   // host byte order, 1 to 65535
};

// No value for anything else: another scheme, a group that is not a dotted IPv4 address, a
// missing, zero or out-of-range port, trailing text.
std::optional<SourceUrl> ParseSourceUrl(std::string_view text);

// A dotted IPv4 address in network byte order.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);

}  // namespace velvica::rec
