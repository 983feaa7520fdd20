#pragma once
// The format of decoded sound as the audio decoders deliver it, and its media type:
// interleaved signed 16-bit samples in a WAVEFORMATEX (PCM).

#include <cstdint>

#include "platform/media/media_type.h"

namespace velvica::player::graph {

struct PcmFormat {
    int channels = 0;
    int sampleRate = 0;

    int BlockAlign() const { return channels * 2; }
    friend bool operator==(const PcmFormat&, const PcmFormat&) = default;
};

// The most channels delivered; more are mixed down to this many.
inline constexpr int kMaxPcmChannels = 8;

// MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx for `format`.
CMediaType BuildPcmType(const PcmFormat& format);

// What the WAVEFORMATEX at the start of a compressed audio type's format block promises:
// its channels (1 to 8, else 2) and rate (else 48000 Hz).
PcmFormat PcmFormatFromCompressedType(const CMediaType& type);

}  // namespace velvica::player::graph
