#pragma once

// The table scan over a transport-stream file, run the way the source filter runs it on a file
// source in play mode: chunk by chunk, with the file size as the byte limit, until the
// demultiplexer reports its tables complete, rejects the stream, or the file ends.

#include <cstdint>
#include <filesystem>
#include <string>

#include "filter/demux/ts_demuxer.h"

namespace velvica::probe {

enum class ScanStatus {
    kScanned,            // the scan ran; the demultiplexer holds what it found
    kMissing,            // no such file
    kUnreadable,         // the file could not be opened or read
    kNotTransportStream  // empty, or rejected by the demultiplexer's first-chunk test
};

struct ScanOutcome {
    ScanStatus status = ScanStatus::kScanned;
    std::string error;             // what went wrong, for the user; empty when scanned
    std::uint64_t file_size = 0;   // bytes
    std::uint64_t bytes_read = 0;  // bytes handed to the demultiplexer
};

// Size of the chunks the file is read in: that of one received chunk of the filter.
inline constexpr std::size_t kScanChunkSize = demux::CTsDemuxer::kChunkSize;

// Configures `demuxer` for a play-mode file scan and feeds it the file at `path`.
ScanOutcome ScanFile(const std::filesystem::path& path, demux::CTsDemuxer& demuxer);

}  // namespace velvica::probe
