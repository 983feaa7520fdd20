#pragma once

// MPEG-1/2 video headers: the sequence header and its extension, picture coding extensions,
// GOP headers and AFD user data, read while probing (SearchMpegVideo) and while playing
// (AnalyzeMpegVideo).

#include <cstddef>
#include <cstdint>

#include "filter/demux/stream_info.h"
#include "filter/demux/video_probe_state.h"
#include "platform/com/hresult.h"

namespace velvica::demux {

// Probe mode: scans [begin, end) for start codes and fills the stream's video fields. Succeeds
// only when a picture coding extension was read for a stream whose sequence header is known.
HRESULT SearchMpegVideo(const std::uint8_t* begin, const std::uint8_t* end, StreamInfo& stream,
                        VideoProbeSlot& slot);

// Play mode: analyses one reassembled PES payload of the played stream.
// selectedSlot: the probe slot of the played stream, or nullptr when it has none.
void AnalyzeMpegVideo(VideoPlayState& play, const VideoProbeSlot* selectedSlot,
                      const std::uint8_t* payload, std::size_t length, MpegVideoPesInfo& info);

}  // namespace velvica::demux
