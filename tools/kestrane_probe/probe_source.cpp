#include "tools/kestrane_probe/probe_source.h"

#include <arpa/inet.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <string_view>
#include <system_error>

namespace velvica::probe {

std::optional<std::uint32_t> ParseIpv4(const std::string& text) {
    in_addr address{};
    // inet_pton returns 1 only for a full dotted address; shortened forms and host names are
    // refused, and nothing is looked up.
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1)
        return std::nullopt;
    return address.s_addr;
}

std::optional<ProbeSource> ParseSource(const std::string& text, std::string& error) {
    ProbeSource source;
    source.text = text;
    constexpr std::string_view kScheme = "udp://";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (text.rfind(kScheme, 0) != 0) {
        source.kind = ProbeSource::Kind::kFile;
        source.file = text;
        return source;
    }
    std::string rest = text.substr(kScheme.size());
    if (!rest.empty() && rest.front() == '@')
        rest.erase(0, 1);
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos) {
        error = "a network source is udp://@GROUP:PORT";
        return std::nullopt;
    }
    const std::optional<std::uint32_t> group = ParseIpv4(rest.substr(0, colon));
    if (!group) {
        error = "not an IPv4 address: " + rest.substr(0, colon);
        return std::nullopt;
    }
    const std::string portText = rest.substr(colon + 1);
    unsigned port = 0;
    const auto [end, result] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars stops at the first character that does not fit, so 5000x is caught by comparing
    // end. An empty port and a number too large for unsigned are caught by result.
    if (result != std::errc() || end != portText.data() + portText.size() || port == 0 ||
        port > 65535) {
        error = "not a port from 1 to 65535: " + portText;
        return std::nullopt;
    }
    source.kind = ProbeSource::Kind::kMulticast;
    source.group = *group;
    source.port = static_cast<std::uint16_t>(port);
    return source;
}

FileCheck CheckSourceFile(const std::filesystem::path& path, std::string& error) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // Tested before ec, because a missing file can set ec as well and would then be reported as
    // unreadable.
    if (status.type() == std::filesystem::file_type::not_found) {
        error = "no such file";
        return FileCheck::kMissing;
    }
    if (ec) {
        error = ec.message();
        return FileCheck::kUnreadable;
    }
    if (std::filesystem::is_directory(status)) {
        error = "is a directory";
        return FileCheck::kUnreadable;
    }
    if (!std::filesystem::is_regular_file(status)) {
        error = "not a regular file";
        return FileCheck::kUnreadable;
    }
    // The stream gives no reason for a failed open, so errno is used; clearing it first keeps an
    // older error out of the message.
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = std::generic_category().message(errno);
        return FileCheck::kUnreadable;
    }
    return FileCheck::kUsable;
}

}  // namespace velvica::probe
