// The MPEG audio and AC-3 decoder filter.

#include "player/graph/decoders/audio_decoder.h"

#include "platform/media/format_blocks.h"
#include "platform/media/media_guids.h"
#include "player/graph/graph_interfaces.h"

namespace velvica::player::graph {

namespace {

bool IsMpegAudio(AVCodecID codec) {
    return codec == AV_CODEC_ID_MP1 || codec == AV_CODEC_ID_MP2 || codec == AV_CODEC_ID_MP3;
}

bool IsAc3(AVCodecID codec) {
    return codec == AV_CODEC_ID_AC3 || codec == AV_CODEC_ID_EAC3;
}

// The decoder for the layer an MPEG audio frame header names (12-bit sync, then the layer
// in bits 2 and 1 of the second byte: 3 is layer I, 2 layer II, 1 layer III).
AVCodecID CodecForMpegHeader(std::span<const std::uint8_t> frame, AVCodecID current) {
    if (frame.size() < 4 || frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0)
        return current;
    switch ((frame[1] >> 1) & 0x03) {
        case 3:
            return AV_CODEC_ID_MP1;
        case 2:
            return AV_CODEC_ID_MP2;
        case 1:
            return AV_CODEC_ID_MP3;
        default:
            return current;
    }
}

// AC-3 (bit stream id up to 10) or E-AC-3 (11 to 16), from the syncword 0x0B77 and the
// bit stream id in the top five bits of the sixth byte.
AVCodecID CodecForAc3Header(std::span<const std::uint8_t> frame, AVCodecID current) {
    if (frame.size() < 6 || frame[0] != 0x0B || frame[1] != 0x77)
        return current;
    const int bsid = frame[5] >> 3;
    if (bsid <= 10)
        return AV_CODEC_ID_AC3;
    if (bsid <= 16)
        return AV_CODEC_ID_EAC3;
    return current;
}

}  // namespace

CAudioDecoder::CAudioDecoder() : CAudioDecoderBase(CLSID_AudioDecoder) {}

CAudioDecoder::~CAudioDecoder() {
    Stop();
}

AVCodecID CAudioDecoder::CodecForType(const CMediaType& type) const {
    if (type.majortype != MEDIATYPE_Audio)
        return AV_CODEC_ID_NONE;
    if (type.subtype == MEDIASUBTYPE_DOLBY_AC3)
        return AV_CODEC_ID_AC3;
    if (type.subtype != MEDIASUBTYPE_MPEG1AudioPayload && type.subtype != MEDIASUBTYPE_MPEG1Audio &&
        type.subtype != MEDIASUBTYPE_MPEG2_AUDIO) {
        return AV_CODEC_ID_NONE;
    }
    const MPEG1WAVEFORMAT* format =
        type.formattype == FORMAT_WaveFormatEx ? type.FormatAs<MPEG1WAVEFORMAT>() : nullptr;
    if (format != nullptr && format->wfx.wFormatTag == WAVE_FORMAT_MPEG) {
        if (format->fwHeadLayer == ACM_MPEG_LAYER1)
            return AV_CODEC_ID_MP1;
        if (format->fwHeadLayer == ACM_MPEG_LAYER3)
            return AV_CODEC_ID_MP3;
    }
    return AV_CODEC_ID_MP2;
}

AVCodecID CAudioDecoder::CodecForFrame(std::span<const std::uint8_t> frame,
                                       AVCodecID current) const {
    if (IsMpegAudio(current))
        return CodecForMpegHeader(frame, current);
    if (IsAc3(current))
        return CodecForAc3Header(frame, current);
    return current;
}

}  // namespace velvica::player::graph
