#include "player/config/channel_list_file.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>

#include "platform/text/utf8.h"
#include "player/config/text_lines.h"

namespace velvica::config {
namespace {

constexpr std::string_view kHeader = "#EXTM3U";
constexpr std::string_view kInfoTag = "#EXTINF";
constexpr std::string_view kGroupTag = "#EXTTV";
constexpr std::string_view kUdpScheme = "udp://";
constexpr std::size_t kMaxNumberLength = 3;
constexpr std::size_t kReservedChannels = 100;
// Channel indexes are 16-bit and always equal the position in the list, so the list stops
// growing where the index would wrap.
constexpr std::size_t kMaxChannels = 32768;

std::string_view Between(std::string_view line, std::size_t from, std::size_t to) {
    from = std::min(from, line.size());
    to = std::min(to, line.size());
    return from < to ? line.substr(from, to - from) : std::string_view{};
}

// "#EXTINF:<number>,<name>"; a number of exactly "0" may carry "<number> - <name>" after
// the comma instead.
void ReadInfoTag(std::string_view line, ChannelRecord& pending) {
    const auto colon = line.find(':');
    // Without a ":" the number starts right after the tag name.
    const std::size_t numberStart = colon == std::string_view::npos ? kInfoTag.size() : colon + 1;
    const auto comma = line.find(',', numberStart);

    std::string_view number = TrimSpaces(Between(line, numberStart, comma));
    std::string_view name;
    if (number != "0") {
        // Without a "," the name is the whole line.
        name = comma == std::string_view::npos ? line : line.substr(comma + 1);
    } else if (comma != std::string_view::npos) {
        if (const auto dash = line.find('-', comma + 1); dash != std::string_view::npos) {
            number = TrimSpaces(Between(line, comma + 1, dash));
            name = line.substr(dash + 1);
        }
    }
    pending.number = text::Sanitize(number);
    pending.name = text::Sanitize(TrimSpaces(name));
}

// "#EXTTV:<group>[,<more>][;<ignored>]"
void ReadGroupTag(std::string_view line, ChannelRecord& pending, std::vector<std::string>& groups) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    const auto semicolon = line.find(';', colon + 1);
    std::string group = text::Sanitize(Between(line, colon + 1, semicolon));
    if (const auto comma = group.find(','); comma != std::string::npos) {
        group.resize(comma);
    }
    if (std::find(groups.begin(), groups.end(), group) == groups.end()) {
        groups.push_back(group);
    }
    pending.group = std::move(group);
}

// "udp://[source]@<address>:<port>" or "udp://<address>:<port>"
void ReadAddress(std::string_view line, ChannelRecord& pending) {
    const auto at = line.find('@');
    const std::size_t start = at == std::string_view::npos ? kUdpScheme.size() : at + 1;
    const auto colon = line.find(':', start);
    if (colon == std::string_view::npos) {
        // No port: the address is the rest of the line and the port text the whole line,
        // which reads as port 0.
        pending.address = text::Sanitize(line.substr(std::min(start, line.size())));
        pending.port = text::Sanitize(line);
        return;
    }
    pending.address = text::Sanitize(line.substr(start, colon - start));
    pending.port = text::Sanitize(line.substr(colon + 1));
}

}  // namespace

ChannelList ParseChannelList(std::istream& in) {
    ChannelList list;
    list.groups.emplace_back(kAllGroup);
    list.channels.reserve(kReservedChannels);

    // What has been learnt about the next channel; created by the first tag that needs it.
    std::optional<ChannelRecord> pending;
    const auto pendingRecord = [&pending]() -> ChannelRecord& {
        return pending ? *pending : pending.emplace();
    };

    bool headerSeen = false;
    std::string line;
    while (ReadTextLine(in, line)) {
        const std::string_view view = line;
        if (!headerSeen) {
            if (view.find(kHeader) == std::string_view::npos) {
                break;
            }
            headerSeen = true;
        }
        if (view.empty()) {
            continue;
        }
        if (view.starts_with(kInfoTag)) {
            ReadInfoTag(view, pendingRecord());
        } else if (view.starts_with(kGroupTag)) {
            ReadGroupTag(view, pendingRecord(), list.groups);
        } else if (view.starts_with(kUdpScheme)) {
            ChannelRecord& record = pendingRecord();
            ReadAddress(view, record);
            if (text::CountCodePoints(record.number) <= kMaxNumberLength &&
                list.channels.size() < kMaxChannels) {
                record.index = static_cast<std::int16_t>(list.channels.size());
                list.channels.push_back(std::move(record));
            }
            pending.reset();
        }
        // Every other line (comments, other tags, other schemes) leaves the pending record as
        // it is, so its tags carry over to the next address line.
    }
    return list;
}

ChannelList LoadChannelList(const std::string& folder) {
    std::ifstream file(folder + "channels.m3u", std::ios::in | std::ios::binary);
    if (!file) {
        ChannelList empty;
        empty.groups.emplace_back(kAllGroup);
        return empty;
    }
    return ParseChannelList(file);
}

std::uint16_t PortNumber(const std::string& port) {
    // Like the C library's text-to-integer conversion: optional blanks and sign, then digits.
    const long value = std::strtol(port.c_str(), nullptr, 10);
    return static_cast<std::uint16_t>(value);
}

}  // namespace velvica::config
