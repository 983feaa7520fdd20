// Parsing udp:// stream addresses.

#include "tools/tallywick_rec/source_url.h"

#include <arpa/inet.h>

#include <charconv>
#include <string>

namespace velvica::rec {

std::optional<std::uint32_t> ParseIpv4(std::string_view text) {
    in_addr address{};
    // inet_pton needs a terminated string, which a string_view does not promise, hence the copy.
    // Anything but 1, for example on an empty group or a host name, means there is no address.
    if (::inet_pton(AF_INET, std::string(text).c_str(), &address) != 1)
        return std::nullopt;
    return address.s_addr;
}

std::optional<SourceUrl> ParseSourceUrl(std::string_view text) {
    constexpr std::string_view kScheme = "udp://";
    if (!text.starts_with(kScheme))
        return std::nullopt;
    text.remove_prefix(kScheme.size());
    if (text.starts_with('@'))
        text.remove_prefix(1);
    // The last colon splits the group from the port.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::optional<std::uint32_t> group = ParseIpv4(text.substr(0, colon));
    const std::string_view portText = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars stops quietly at the first non-digit, so "5000x" is caught by the check of end.
    // The range is checked before the cast, which would turn 65537 into 1.
    if (!group || error != std::errc() || end != portText.data() + portText.size() || port == 0 ||
        port > 65535) {
        return std::nullopt;
    }
    return SourceUrl{*group, static_cast<std::uint16_t>(port)};
}

}  // namespace velvica::rec
