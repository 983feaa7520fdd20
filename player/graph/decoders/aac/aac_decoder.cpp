// The AAC (LATM) decoder filter.

#include "player/graph/decoders/aac/aac_decoder.h"

#include "platform/media/media_guids.h"
#include "player/graph/graph_interfaces.h"

namespace velvica::player::graph {

// Narrows the shared audio decoding to LATM-framed AAC; for everything else CodecForType answers
// AV_CODEC_ID_NONE, which the base refuses.
CAacDecoder::CAacDecoder() : CAudioDecoderBase(CLSID_AacDecoder) {}

CAacDecoder::~CAacDecoder() {
    // Stopped here because CodecForType is pure virtual once this destructor has finished.
    Stop();
}

AVCodecID CAacDecoder::CodecForType(const CMediaType& type) const {
    return type.majortype == MEDIATYPE_Audio && type.subtype == MEDIASUBTYPE_LATM_AAC
               ? AV_CODEC_ID_AAC_LATM
               : AV_CODEC_ID_NONE;
}

}  // namespace velvica::player::graph
