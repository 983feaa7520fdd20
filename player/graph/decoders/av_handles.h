/*
 * Ties each C library object to a std::unique_ptr whose deleter calls the library's own release
 * function, so a decoder's members free themselves on reset, reassignment or destruction. Each
 * handle is the single owner and can be moved but not copied; code that needs the raw pointer
 * borrows it with get(). The deleter does not run for an empty handle.
 */
#pragma once
// Owning handles for the libavcodec, libswscale and libswresample objects the decoders keep.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace velvica::player::graph {

struct CodecContextFreer {
    // The library wants the pointer's address because it also nulls it; here that clears just the
    // deleter's own parameter.
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ParserCloser {
    void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ScalerFreer {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
struct ResamplerFreer {
    void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using ParserPtr = std::unique_ptr<AVCodecParserContext, ParserCloser>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFreer>;

// libavcodec time stamps are kept in the media layer's unit, 100 ns.
inline constexpr AVRational kReferenceTimeBase{1, 10000000};

}  // namespace velvica::player::graph
