// Parsing and printing udp:// multicast destinations.

#include "tools/velvica_stream/stream_address.h"

#include <arpa/inet.h>

#include <charconv>

namespace velvica::stream {

// Converts between text and IPv4 destinations, keeping addresses in network byte order throughout.
// ParseStreamAddress peels the text from the left, scheme, optional @, group, then port, and stops
// at the first fault with its reason.
std::optional<std::uint32_t> ParseIpv4(std::string_view text) {
    in_addr address{};
    if (::inet_pton(AF_INET, std::string(text).c_str(), &address) != 1)
        return std::nullopt;
    return address.s_addr;
}

std::string Ipv4Text(std::uint32_t address) {
    in_addr value{};
    value.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &value, text, sizeof text);
    return text;
}

std::string StreamAddress::Text() const {
    return "udp://" + Ipv4Text(group) + ":" + std::to_string(port);
}

ParsedAddress ParseStreamAddress(std::string_view text) {
    constexpr std::string_view kScheme = "udp://";
    if (!text.starts_with(kScheme))
        return {std::nullopt, "not a udp:// address"};
    text.remove_prefix(kScheme.size());
    if (text.starts_with('@'))
        text.remove_prefix(1);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return {std::nullopt, "no port (expected udp://GROUP:PORT)"};
    const std::optional<std::uint32_t> group = ParseIpv4(text.substr(0, colon));
    if (!group)
        return {std::nullopt, "the group is not a dotted IPv4 address"};
    if ((ntohl(*group) >> 28) != 0xE)
        return {std::nullopt, "not a multicast group (224.0.0.0 to 239.255.255.255)"};
    const std::string_view portText = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // Digits must run to the end of the text, so "5000/" fails. The range is checked before
    // narrowing to 16 bits, where 65537 would turn into 1.
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() ||
        port == 0 || port > 65535) {
        return {std::nullopt, "the port is not a number from 1 to 65535"};
    }
    return {StreamAddress{*group, static_cast<std::uint16_t>(port)}, {}};
}

}  // namespace velvica::stream
