#pragma once

// H.264 byte-stream headers: sequence parameter sets (with VUI and HRD), SEI pic_timing and
// AFD, and slice headers, read while probing (SearchAvcVideo) and while playing
// (AnalyzeAvcVideo). Each NAL unit is unescaped into the NalBuffer before it is read.

#include <cstddef>
#include <cstdint>

#include "filter/demux/stream_info.h"
#include "filter/demux/video_probe_state.h"
#include "platform/com/hresult.h"

namespace velvica::demux {

// Probe mode: succeeds when [begin, end) holds an SPS NAL unit.
HRESULT SearchAvcVideo(const std::uint8_t* begin, const std::uint8_t* end, StreamInfo& stream,
                       VideoProbeSlot& slot, NalBuffer& nal);

// Play mode: analyses one reassembled PES payload of the played stream for access-unit
// starts, key pictures, picture size, sample aspect ratio and AFD.
// selectedSlot: the probe slot of the played stream, or nullptr when it has none.
void AnalyzeAvcVideo(VideoPlayState& play, const VideoProbeSlot* selectedSlot, NalBuffer& nal,
                     const std::uint8_t* payload, std::size_t length, AvcPesInfo& info);

}  // namespace velvica::demux
