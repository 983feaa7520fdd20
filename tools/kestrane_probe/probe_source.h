#pragma once

// The SOURCE argument of kestrane-probe: a transport-stream file, or a multicast group as
// "udp://@GROUP:PORT" (the "@" may be left out).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velvica::probe {

struct ProbeSource {
    enum class Kind { kFile, kMulticast };
    Kind kind = Kind::kFile;
    std::string text;            // as given
    std::filesystem::path file;  // kFile
    std::uint32_t group = 0;     // kMulticast: network byte order
    std::uint16_t port = 0;      // kMulticast: host byte order
};

// No value, with the reason in `error`, for a "udp://" address that is not an IPv4 address
// with a port from 1 to 65535.
std::optional<ProbeSource> ParseSource(const std::string& text, std::string& error);

// Network byte order of a dotted IPv4 address; no value when it is not one.
std::optional<std::uint32_t> ParseIpv4(const std::string& text);

enum class FileCheck { kUsable, kMissing, kUnreadable };

// Whether `path` names a regular file that can be opened for reading; the reason otherwise.
FileCheck CheckSourceFile(const std::filesystem::path& path, std::string& error);

}  // namespace velvica::probe
