#pragma once

// The extraction of kestrane-probe: the source filter in play mode with one stream selected
// and its output enabled; the payloads of the frames it delivers are written to a file, in
// order: the elementary stream, from the first frame the filter delivers. Video and audio
// come through the filter's output pin, connected to a sink as a graph would connect a
// decoder, with the time stamps and flags the pin gives each sample; a DVB subtitle stream's
// PES payloads are taken from the filter's queue (its pin delivers decoded pictures). A file
// source is read to its end (the last PES packet, whose end the file does not show, is not
// delivered); a network source is extracted until the time limit, counted from the start.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "tools/kestrane_probe/probe_source.h"
#include "tools/kestrane_probe/probe_status.h"

namespace velvica::probe {

// One sample as the output pin delivered it: times in 100-ns units.
struct SampleFacts {
    std::int64_t start = 0;
    std::int64_t stop = 0;
    bool has_time = false;
    bool sync_point = false;
    bool discontinuity = false;
    std::int32_t size = 0;
};

struct ExtractRequest {
    ProbeSource source;
    std::uint32_t nic = 0;  // network byte order; 0 = any
    std::uint16_t pid = 0;
    std::filesystem::path out;
    // File: the longest wait for the tables. Network: the whole extraction.
    std::uint32_t timeout_ms = 5000;
    // Called with each sample the pin delivers (not for subtitles).
    std::function<void(const SampleFacts&)> on_sample;
};

struct ExtractResult {
    ProbeOutcome outcome;
    std::uint32_t stream_type = 0;
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    // Whether the frames came through the output pin (video, audio).
    bool through_pin = false;
};

ExtractResult ExtractThroughFilter(const ExtractRequest& request);

}  // namespace velvica::probe
