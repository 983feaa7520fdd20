#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velvica::config {

inline constexpr std::size_t kMaxStreams = 20;

// What the player learnt about a channel's elementary streams the last time it was tuned.
// Texts are zero-terminated in fixed fields; the block starts all zero (no streams, no
// subtitle chosen).
struct StreamInfoBlock {
    std::uint16_t videoPid = 0;
    std::array<std::uint16_t, kMaxStreams> audioPids{};
    std::int16_t audioCount = 0;
    std::array<std::uint16_t, kMaxStreams> subtitlePids{};
    std::int16_t subtitleCount = 0;
    std::array<char, 16> videoCodec{};
    std::array<std::array<char, 8>, kMaxStreams> audioCodecs{};
    std::array<std::array<char, 8>, kMaxStreams> audioLanguages{};
    std::array<std::int32_t, kMaxStreams> audioSampleRates{};
    std::array<std::int16_t, kMaxStreams> audioChannels{};
    std::array<std::array<char, 8>, kMaxStreams> subtitleLanguages{};
    std::array<float, kMaxStreams> subtitleAspects{};
    std::int16_t audioIndex = 0;
    std::int16_t subtitleIndex = 0;
};

// One tunable channel, in file order.
struct ChannelRecord {
    std::int16_t index = 0;  // position in the channel list
    std::string number;      // as written in the file, at most 3 characters
    std::string name;
    std::string group;  // empty when the channel has no group tag
    std::string address;
    std::string port;  // converted to a number when the channel is tuned
    StreamInfoBlock streamInfo;
};

// The channel list and the group list built from "channels.m3u". Group 0 is always "All".
struct ChannelList {
    std::vector<ChannelRecord> channels;
    std::vector<std::string> groups;
};

}  // namespace velvica::config
