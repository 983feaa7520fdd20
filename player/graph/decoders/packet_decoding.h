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
// Decodes one unit (picture or audio frame) that a parser cut out, with its time.
using UnitDecoding = std::function<HRESULT(const std::uint8_t*, int, std::int64_t)>;

// Cuts `length` bytes into units with `parser` (the time `pts` belongs to the unit that
// starts in them) and decodes each whole unit. Stops at the first result other than S_OK.
HRESULT ParseAndDecode(AVCodecParserContext& parser, AVCodecContext& context,
                       const std::uint8_t* data, int length, std::int64_t pts,
                       const UnitDecoding& decode);

// Decodes the unit the parser still holds (it gives it up when it gets no more data).
HRESULT FlushParser(AVCodecParserContext& parser, AVCodecContext& context,
                    const UnitDecoding& decode);

// Sends `size` bytes with `pts` and delivers what comes out. The first delivery result other
// than S_OK ends the call and is returned; E_OUTOFMEMORY when the packet cannot be made.
HRESULT SendAndDeliver(AVCodecContext& codec, AVPacket& packet, AVFrame& frame,
                       const std::uint8_t* data, int size, std::int64_t pts,
                       const FrameDelivery& deliver);

// Delivers every frame the codec has ready (also after a drain packet).
HRESULT DeliverReadyFrames(AVCodecContext& codec, AVFrame& frame, const FrameDelivery& deliver);

}  // namespace velvica::player::graph
