#pragma once

#include <istream>
#include <string>

#include "player/config/channel_record.h"

namespace velvica::config {

inline constexpr const char* kAllGroup = "All";

// Reads an M3U channel list with "#EXTINF" and "#EXTTV" tags and "udp://" addresses. The
// input must begin with an "#EXTM3U" header line; otherwise no channel is read. The group
// list always starts with "All".
ChannelList ParseChannelList(std::istream& in);

// Reads "channels.m3u" from `folder` (ending in "/"). A missing file gives an empty channel
// list and the group list {"All"}.
ChannelList LoadChannelList(const std::string& folder);

// The tuning port of a channel: the port text read as a decimal number (leading digits; 0 when
// there are none), kept in 16 bits.
std::uint16_t PortNumber(const std::string& port);

}  // namespace velvica::config
