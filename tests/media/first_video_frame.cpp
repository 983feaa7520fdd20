/*
 * Opens a media file, picks its best video stream and feeds that stream's packets to a decoder
 * until the first picture comes out. Negative library codes are turned into exceptions that name
 * the step, while a decoder that merely wants more input counts as having no picture yet. Owning
 * handles hold the format context, decoder, packet and frame, so a throw part way through releases
 * whatever has been set up.
 */
#include "tests/media/first_video_frame.h"

extern "C" {
#include <libavutil/error.h>
}

#include <stdexcept>

namespace velvica::test {
namespace {

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void Check(int code, const std::string& step) {
    if (code < 0) {
        throw std::runtime_error(step + ": " + AvError(code));
    }
}

// Returns true and fills `frame` when the decoder has a picture ready.
bool Receive(AVCodecContext* decoder, AVFrame* frame) {
    int rc = avcodec_receive_frame(decoder, frame);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
        return false;
    }
    Check(rc, "avcodec_receive_frame");
    return true;
}

}  // namespace

FramePtr DecodeFirstVideoFrame(const std::string& path) {
    AVFormatContext* raw_format = nullptr;
    Check(avformat_open_input(&raw_format, path.c_str(), nullptr, nullptr),
          "avformat_open_input " + path);
    // A failed avformat_open_input frees the context itself, so ownership is taken only after the
    // check has passed.
    FormatContextPtr format(raw_format);
    Check(avformat_find_stream_info(format.get(), nullptr), "avformat_find_stream_info");

    const AVCodec* codec = nullptr;
    int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    Check(index, "av_find_best_stream");
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder) {
        throw std::runtime_error("avcodec_alloc_context3 failed");
    }
    Check(avcodec_parameters_to_context(decoder.get(), format->streams[index]->codecpar),
          "avcodec_parameters_to_context");
    // Takes effect only if set before avcodec_open2. With frame threading the decoder would hold
    // pictures back until several more packets had been sent.
    decoder->thread_count = 1;
    Check(avcodec_open2(decoder.get(), codec, nullptr), "avcodec_open2");

    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame) {
        throw std::runtime_error("out of memory");
    }
    while (true) {
        int rc = av_read_frame(format.get(), packet.get());
        if (rc == AVERROR_EOF) {
            break;
        }
        Check(rc, "av_read_frame");
        if (packet->stream_index == index) {
            rc = avcodec_send_packet(decoder.get(), packet.get());
            // The decoder keeps its own reference to the data if it needs one, so the packet is
            // emptied before rc is checked and is ready for the next av_read_frame.
            av_packet_unref(packet.get());
            Check(rc, "avcodec_send_packet");
            if (Receive(decoder.get(), frame.get())) {
                return frame;
            }
        } else {
            av_packet_unref(packet.get());
        }
    }
    // End of file: drain what the decoder still holds.
    Check(avcodec_send_packet(decoder.get(), nullptr), "avcodec_send_packet (drain)");
    if (Receive(decoder.get(), frame.get())) {
        return frame;
    }
    throw std::runtime_error("no video picture in " + path);
}

}  // namespace velvica::test
