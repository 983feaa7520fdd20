// Reading "#EXTSRC" sources and "udp://" destinations from a channel list.

#include "tools/velvica_stream/stream_playlist.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace velvica::stream {

namespace {

constexpr std::string_view kSourceTag = "#EXTSRC:";

// Strips spaces and tabs only; text made up of nothing else comes back empty.
std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string LinePrefix(int line) {
    return "line " + std::to_string(line) + ": ";
}

}  // namespace

StreamPlaylist ParseStreamPlaylist(std::string_view text, const std::filesystem::path& folder) {
    StreamPlaylist playlist;
    std::string name;
    std::optional<std::filesystem::path> source;
    int sourceLine = 0;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline takes all that is left, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        ++number;

        if (number == 1) {
            // Searched for anywhere in the line, so a byte-order mark in front of the tag does no
            // harm.
            if (line.find("#EXTM3U") == std::string_view::npos) {
                playlist.status = PlaylistStatus::kInvalid;
                playlist.error = "not a channel list: the first line has no #EXTM3U";
                return playlist;
            }
            continue;
        }
        if (line.starts_with("#EXTINF")) {
            const std::size_t comma = line.find(',');
            // The name starts after the first comma: "#EXTINF:-1,News, local" gives "News, local".
            // A tag without a comma clears a name still pending.
            name = comma == std::string_view::npos ? std::string()
                                                   : std::string(Trim(line.substr(comma + 1)));
        } else if (line.starts_with(kSourceTag)) {
            const std::string_view path = Trim(line.substr(kSourceTag.size()));
            if (path.empty()) {
                playlist.status = PlaylistStatus::kInvalid;
                playlist.error = LinePrefix(number) + "#EXTSRC names no file";
                return playlist;
            }
            const std::filesystem::path file(path);
            source = file.is_absolute() ? file : (folder / file).lexically_normal();
            sourceLine = number;
        } else if (line.starts_with("udp://")) {
            const std::string_view url = Trim(line);
            // Without a source the address is not parsed, so a malformed one gives this warning
            // and not an error.
            if (!source) {
                playlist.warnings.push_back(LinePrefix(number) + std::string(url) +
                                            " has no #EXTSRC line before it: not sent");
            } else {
                const ParsedAddress parsed = ParseStreamAddress(url);
                if (!parsed.address) {
                    playlist.status = PlaylistStatus::kInvalid;
                    playlist.error = LinePrefix(number) + std::string(url) + ": " + parsed.error;
                    return playlist;
                }
                playlist.channels.push_back(
                    PlaylistChannel{name, *source, *parsed.address, number});
            }
            // Cleared whether or not the channel was added, so that a name or source cannot carry
            // over to the next destination.
            name.clear();
            source.reset();
        }
        // Any other line leaves the pending tags as they are.
    }
    // The loop counts a line for any text at all, so 0 means that there was not a single byte.
    if (number == 0) {
        playlist.status = PlaylistStatus::kInvalid;
        playlist.error = "not a channel list: the file is empty";
    } else if (source) {
        // Only a source still pending at the end of the list is reported here, under its own line
        // number.
        playlist.warnings.push_back(LinePrefix(sourceLine) +
                                    "#EXTSRC without a udp:// line after it: not sent");
    }
    return playlist;
}

StreamPlaylist LoadStreamPlaylist(const std::filesystem::path& file) {
    StreamPlaylist playlist;
    // Set up front for the early returns below; once the contents are read, the parser's own
    // result replaces this one.
    playlist.status = PlaylistStatus::kUnreadable;
    std::error_code error;
    // Opening a folder for reading can succeed on Linux and fail only at the first read, so it is
    // ruled out beforehand. The error_code overload does not throw, and a missing file goes on to
    // the open below, which reports it.
    if (std::filesystem::is_directory(file, error)) {
        playlist.error = "cannot read " + file.string() + ": it is a folder";
        return playlist;
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        playlist.error = "cannot read " + file.string() + ": " + std::strerror(errno);
        return playlist;
    }
    const std::string contents{std::istreambuf_iterator<char>(stream),
                               std::istreambuf_iterator<char>()};
    if (stream.bad()) {
        playlist.error = "cannot read " + file.string();
        return playlist;
    }
    return ParseStreamPlaylist(contents, file.parent_path());
}

}  // namespace velvica::stream
