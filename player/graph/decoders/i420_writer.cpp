// Decoded pictures into packed I420 buffers.

#include "player/graph/decoders/i420_writer.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace velvica::player::graph {

// The buffer's length is not passed in, so the caller must provide at least I420ImageSize(width,
// height) bytes for the frame's own size. For 5 x 3 the U plane starts at byte 15 and V at byte
// 21.
bool I420Writer::Write(const AVFrame& frame, std::uint8_t* buffer) {
    const int width = frame.width;
    const int height = frame.height;
    if (width <= 0 || height <= 0 || buffer == nullptr)
        return false;
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    std::uint8_t* planes[4] = {buffer, buffer + static_cast<std::ptrdiff_t>(width) * height,
                               nullptr, nullptr};
    planes[2] = planes[1] + static_cast<std::ptrdiff_t>(chromaWidth) * chromaHeight;
    int pitches[4] = {width, chromaWidth, chromaWidth, 0};

    const auto format = static_cast<AVPixelFormat>(frame.format);
    // Both formats have the same plane layout, so the samples are copied unchanged, including the
    // full range of the second.
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
        // Copies row by row, which leaves out the padding that linesize includes.
        av_image_copy_plane(planes[0], pitches[0], frame.data[0], frame.linesize[0], width, height);
        av_image_copy_plane(planes[1], pitches[1], frame.data[1], frame.linesize[1], chromaWidth,
                            chromaHeight);
        av_image_copy_plane(planes[2], pitches[2], frame.data[2], frame.linesize[2], chromaWidth,
                            chromaHeight);
        return true;
    }
    if (av_pix_fmt_desc_get(format) == nullptr)
        return false;
    // release() gives up ownership because the call either returns the same context or frees it
    // and makes another; a handle still owning the old one would free it twice.
    scaler_.reset(sws_getCachedContext(scaler_.release(), width, height, format, width, height,
                                       AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                       nullptr));
    if (!scaler_)
        return false;
    // Source and target have the same height, so a complete conversion reports exactly `height`
    // rows; a smaller number or an error counts as failure.
    const int rows =
        sws_scale(scaler_.get(), frame.data, frame.linesize, 0, height, planes, pitches);
    return rows == height;
}

}  // namespace velvica::player::graph
