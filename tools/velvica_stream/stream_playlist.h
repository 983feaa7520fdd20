#pragma once

// The channel list the player reads ("channels.m3u"), read by the streamer: each channel's
// "udp://" line is preceded by a line "#EXTSRC:FILE" naming the transport-stream file to send
// there (the player ignores the tag, as it ignores every line it does not know). A relative
// FILE is taken from the list's own folder. As in the player, a tag holds until the next
// "udp://" line, and the first line must carry "#EXTM3U".

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tools/velvica_stream/stream_address.h"

namespace velvica::stream {

struct PlaylistChannel {
    std::string name;              // from "#EXTINF", for messages; may be empty
    std::filesystem::path source;  // the file to send
    StreamAddress address;
    int line = 0;  // of the "udp://" line, counted from 1
};

enum class PlaylistStatus {
    kRead,
    kUnreadable,  // the file cannot be opened or read
    kInvalid      // no header, or a channel to be sent whose lines are wrong
};

struct StreamPlaylist {
    PlaylistStatus status = PlaylistStatus::kRead;
    std::vector<PlaylistChannel> channels;
    std::vector<std::string> warnings;  // channels left out, each "line N: ..."
    std::string error;                  // when not read
};

// `text` is the list's contents; relative sources are taken from `folder`.
StreamPlaylist ParseStreamPlaylist(std::string_view text, const std::filesystem::path& folder);
StreamPlaylist LoadStreamPlaylist(const std::filesystem::path& file);

}  // namespace velvica::stream
