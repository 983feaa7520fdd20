#pragma once
// CAudioDecoder: the audio decoder filter (CLSID_AudioDecoder) for MPEG audio (layers I to
// III, MPEG-1 and MPEG-2) and AC-3. The layer the type's format block names picks the first
// decoder; after that each frame's header does, so a stream that changes layer, or AC-3
// that turns out to be E-AC-3, keeps playing. Decoding itself: audio_decoder_base.h.

#include "player/graph/decoders/audio_decoder_base.h"

namespace velvica::player::graph {

class CAudioDecoder final : public CAudioDecoderBase {
public:
    CAudioDecoder();

protected:
    ~CAudioDecoder() override;

    AVCodecID CodecForType(const CMediaType& type) const override;
    AVCodecID CodecForFrame(std::span<const std::uint8_t> frame, AVCodecID current) const override;
};

}  // namespace velvica::player::graph
