#pragma once
// CAacDecoder: the AAC decoder filter (CLSID_AacDecoder) for AAC in LATM/LOAS, as DVB
// carries it, over libavcodec's aac_latm decoder. The stream configuration travels in-band;
// frames before the first one are dropped. It is served by its own component library
// (libvelvica_aac.so), which the player finds through its manifest. Decoding itself:
// audio_decoder_base.h.

#include "player/graph/decoders/audio_decoder_base.h"

namespace velvica::player::graph {

class CAacDecoder final : public CAudioDecoderBase {
public:
    CAacDecoder();

protected:
    ~CAacDecoder() override;

    AVCodecID CodecForType(const CMediaType& type) const override;
};

}  // namespace velvica::player::graph
