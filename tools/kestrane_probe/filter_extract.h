#pragma once

// The extraction of kestrane-probe: the source filter in play mode with one stream selected
// and its output enabled; the payloads of the frames it queues are written to a file, in
// order: the elementary stream, from the first frame the filter delivers. A file source is
// read to its end (the last PES packet, whose end the file does not show, is not
// delivered); a network source is extracted until the time limit, counted from the start.

#include <cstdint>
#include <filesystem>

#include "tools/kestrane_probe/probe_source.h"
#include "tools/kestrane_probe/probe_status.h"

namespace velvica::probe {

struct ExtractRequest {
    ProbeSource source;
    std::uint32_t nic = 0;  // network byte order; 0 = any
    std::uint16_t pid = 0;
    std::filesystem::path out;
    // File: the longest wait for the tables. Network: the whole extraction.
    std::uint32_t timeout_ms = 5000;
};

struct ExtractResult {
    ProbeOutcome outcome;
    std::uint32_t stream_type = 0;
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
};

ExtractResult ExtractThroughFilter(const ExtractRequest& request);

}  // namespace velvica::probe
