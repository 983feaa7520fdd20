#pragma once

// How a file is paced and by how much its clock fields move on each loop. By its PCRs, unless
// a rate is given; a file without usable PCRs at the given rate, or else evenly over the time
// its time stamps run, or else at kDefaultRate.
//
// A pass lasts from the first PCR to the last plus one PCR interval, but never less than the
// time stamps run (StreamScan::stampSpan), so that no PTS or DTS steps back at the loop
// point: a file whose audio runs on a frame past its video loops with a gap of a frame in the
// video rather than an overlap in the audio. Clock fields move on by the pass length, which
// the PCR pacing keeps, so the PCRs stay in step with the sending.

#include <cstdint>
#include <optional>
#include <string>

#include "tools/velvica_stream/pcr_pacer.h"
#include "tools/velvica_stream/stream_scan.h"

namespace velvica::stream {

// For files with neither PCRs nor time stamps, when no rate is given.
inline constexpr std::uint64_t kDefaultRate = 4'000'000;  // bits per second

struct PacingChoice {
    PcrPacer pacer;
    std::uint64_t stampShiftTicks = 0;  // 27 MHz ticks per pass, a multiple of 300
    std::string note;  // how a file without usable PCRs is paced, for the user; else empty
};

PacingChoice ChoosePacing(const StreamScan& scan, std::optional<std::uint64_t> rate);

}  // namespace velvica::stream
