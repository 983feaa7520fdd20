/*
 * Feeds single PES payloads to libavcodec's DVB subtitle decoder and hands back its bitmaps as
 * plain data. The constructor opens a codec context that lives across Decode calls, so what one
 * payload defined can still serve the next. Each call copies the payload into a packet, decodes it
 * and copies the bitmap rectangles into AvRect values before the library's own subtitle is freed.
 */
#include "tests/dvbsub/av_dvbsub_decoder.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <cstring>

namespace velvica::dvbsub::testing {

AvDvbSubDecoder::AvDvbSubDecoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVB_SUBTITLE);
    if (codec == nullptr)
        return;
    context_ = avcodec_alloc_context3(codec);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "compute_clut", "0", 0);
    // avcodec_free_context also sets the pointer to null, so after a failed open ok() is false and
    // Decode returns early.
    if (avcodec_open2(context_, codec, &options) < 0)
        avcodec_free_context(&context_);
    av_dict_free(&options);
}

AvDvbSubDecoder::~AvDvbSubDecoder() {
    avcodec_free_context(&context_);
}

bool AvDvbSubDecoder::Decode(const std::vector<std::uint8_t>& payload, std::vector<AvRect>& rects) {
    rects.clear();
    if (context_ == nullptr || payload.size() < 2)
        return false;
    // The library's decoder takes the segments without the data identifier and stream id
    // (its parser strips them).
    AVPacket* packet = av_packet_alloc();
    if (av_new_packet(packet, static_cast<int>(payload.size() - 2)) < 0) {
        av_packet_free(&packet);
        return false;
    }
    std::memcpy(packet->data, payload.data() + 2, payload.size() - 2);
    AVSubtitle subtitle;
    std::memset(&subtitle, 0, sizeof subtitle);
    int got = 0;
    const int used = avcodec_decode_subtitle2(context_, &subtitle, &got, packet);
    av_packet_free(&packet);
    if (used < 0 || got == 0)
        return false;
    for (unsigned i = 0; i < subtitle.num_rects; ++i) {
        const AVSubtitleRect* source = subtitle.rects[i];
        if (source->type != SUBTITLE_BITMAP)
            continue;
        AvRect rect;
        rect.x = source->x;
        rect.y = source->y;
        rect.w = source->w;
        rect.h = source->h;
        rect.indices.resize(static_cast<std::size_t>(rect.w) * static_cast<std::size_t>(rect.h));
        // linesize can be larger than the width, so rows are copied one by one to leave the
        // padding out.
        for (int row = 0; row < rect.h; ++row) {
            std::memcpy(rect.indices.data() + static_cast<std::size_t>(row) * rect.w,
                        source->data[0] + static_cast<std::ptrdiff_t>(row) * source->linesize[0],
                        static_cast<std::size_t>(rect.w));
        }
        // Palette indices are bytes, so 256 entries cover each value. A 4-colour rectangle fills
        // entries 0 to 3 and the others stay 0.
        rect.palette.assign(256, 0);
        std::memcpy(rect.palette.data(), source->data[1],
                    static_cast<std::size_t>(source->nb_colors) * sizeof(std::uint32_t));
        rects.push_back(std::move(rect));
    }
    avsubtitle_free(&subtitle);
    return true;
}

}  // namespace velvica::dvbsub::testing
