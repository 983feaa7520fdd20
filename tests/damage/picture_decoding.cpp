// Pictures decoded with libavcodec.

#include "tests/damage/picture_decoding.h"

#include <cstring>

#include "tests/media/av_handles.h"

extern "C" {
#include <libavutil/log.h>
}

namespace velvica::testing {

namespace {

// Takes out every picture that is ready. Any nonzero return ends the loop, whether the decoder
// needs more input, is fully drained or failed.
void Receive(AVCodecContext* context, AVFrame* frame, std::vector<bool>& decoded) {
    while (avcodec_receive_frame(context, frame) == 0) {
        const std::int64_t from = frame->best_effort_timestamp != AV_NOPTS_VALUE
                                      ? frame->best_effort_timestamp
                                      : frame->pts;
        // The time stamp is the sample's index, set as pts in DecodeMpegVideo. AV_NOPTS_VALUE is
        // negative, so a picture with no stamp at all is dropped here.
        if (from >= 0 && static_cast<std::size_t>(from) < decoded.size())
            decoded[static_cast<std::size_t>(from)] = true;
        av_frame_unref(frame);
    }
}

}  // namespace

std::vector<bool> DecodeMpegVideo(const std::vector<DeliveredSample>& samples) {
    std::vector<bool> decoded(samples.size(), false);
    av_log_set_level(AV_LOG_QUIET);  // damaged pictures are reported at length otherwise
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    if (codec == nullptr)
        return decoded;
    test::CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_open2(context.get(), codec, nullptr) < 0)
        return decoded;
    test::FramePtr frame(av_frame_alloc());
    test::PacketPtr packet(av_packet_alloc());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Bytes& payload = samples[i].payload;
        // A skipped sample keeps its false, and `i` still advances, so later samples keep their
        // own slots.
        if (payload.empty() || av_new_packet(packet.get(), static_cast<int>(payload.size())) < 0)
            continue;
        std::memcpy(packet->data, payload.data(), payload.size());
        packet->pts = static_cast<std::int64_t>(i);
        packet->dts = AV_NOPTS_VALUE;
        avcodec_send_packet(context.get(), packet.get());
        av_packet_unref(packet.get());
        Receive(context.get(), frame.get(), decoded);
    }
    // A null packet starts the draining. The decoder holds pictures back for reordering, and
    // without this step the last ones would count as not decoded.
    avcodec_send_packet(context.get(), nullptr);
    Receive(context.get(), frame.get(), decoded);
    return decoded;
}

}  // namespace velvica::testing
