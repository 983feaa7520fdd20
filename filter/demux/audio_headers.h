#pragma once

// Audio header probes: fill the audio fields of a stream's record from the first elementary
// stream bytes of a PES packet. begin is the first elementary-stream byte, end the packet
// end. Each does nothing when the stream is already probed.

#include <cstdint>

#include "filter/demux/stream_info.h"

namespace velvica::demux {

// MPEG-1/2 audio (stream types 0x03, 0x04): the first frame header anywhere in the range.
void ProbeMpegAudio(const std::uint8_t* begin, const std::uint8_t* end, StreamInfo& stream);

// AC-3 (stream type 0x81): a sync frame header at begin.
void ProbeAc3(const std::uint8_t* begin, const std::uint8_t* end, StreamInfo& stream);

// AAC in LATM/LOAS (stream type 0x11): a LOAS frame with its StreamMuxConfig at begin.
void ProbeLatm(const std::uint8_t* begin, const std::uint8_t* end, StreamInfo& stream);

}  // namespace velvica::demux
