#pragma once
// The libavcodec send/receive loop the decoders share: one packet in (copied with the padding
// libavcodec's readers may touch), every frame that comes out handed to the decoder's own
// delivery. A packet or frame the codec rejects is dropped and decoding goes on.

#include <cstdint>
#include <functional>

#include "platform/com/hresult.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace velvica::player::graph {

using FrameDelivery = std::function<HRESULT(AVFrame&)>;

// Sends `size` bytes with `pts` and delivers what comes out. The first delivery result other
// than S_OK ends the call and is returned; E_OUTOFMEMORY when the packet cannot be made.
HRESULT SendAndDeliver(AVCodecContext& codec, AVPacket& packet, AVFrame& frame,
                       const std::uint8_t* data, int size, std::int64_t pts,
                       const FrameDelivery& deliver);

// Delivers every frame the codec has ready (also after a drain packet).
HRESULT DeliverReadyFrames(AVCodecContext& codec, AVFrame& frame, const FrameDelivery& deliver);

}  // namespace velvica::player::graph
