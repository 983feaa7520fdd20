#pragma once
// I420Writer: writes decoded pictures into packed I420 buffers (decoded_video_format.h):
// 4:2:0 pictures are copied plane by plane, any other pixel format (4:2:2, 10-bit, ...) is
// converted with libswscale, whose context is kept for the next picture of the same shape.

#include <cstdint>

#include "player/graph/decoders/av_handles.h"

namespace velvica::player::graph {

class I420Writer {
public:
    // Writes `frame` (frame.width x frame.height) into `buffer`, which holds at least
    // I420ImageSize(frame.width, frame.height) bytes. False when the frame cannot be
    // converted (an unknown pixel format).
    bool Write(const AVFrame& frame, std::uint8_t* buffer);

    // Drops the conversion context.
    void Reset() { scaler_.reset(); }

private:
    ScalerPtr scaler_;
};

}  // namespace velvica::player::graph
