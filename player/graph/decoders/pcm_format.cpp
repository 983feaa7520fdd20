// The decoded-sound format and its media type.

#include "player/graph/decoders/pcm_format.h"

#include "platform/media/format_blocks.h"
#include "platform/media/media_guids.h"

namespace velvica::player::graph {

namespace {

// Carries the sound format between the decoders and media types, in both directions. One function
// fills a complete PCM type from a channel count and a rate; the other reads those two values out
// of a compressed type, falling back to the defaults here for what is absent or out of range.
// Neither keeps any state.
constexpr int kDefaultChannels = 2;
constexpr int kDefaultRate = 48000;
constexpr std::uint32_t kHighestRate = 768000;

}  // namespace

CMediaType BuildPcmType(const PcmFormat& format) {
    CMediaType type;
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    type.bFixedSizeSamples = true;
    type.bTemporalCompression = false;
    // One sample frame across all channels, not a buffer: 2 channels give 4 bytes.
    type.lSampleSize = static_cast<std::uint32_t>(format.BlockAlign());
    WAVEFORMATEX& wave = type.AllocFormat<WAVEFORMATEX>(FORMAT_WaveFormatEx);
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = static_cast<std::uint16_t>(format.channels);
    wave.nSamplesPerSec = static_cast<std::uint32_t>(format.sampleRate);
    wave.wBitsPerSample = 16;
    wave.nBlockAlign = static_cast<std::uint16_t>(format.BlockAlign());
    // For 48000 Hz and 2 channels this is 48000 * 4 = 192000 bytes a second.
    wave.nAvgBytesPerSec = static_cast<std::uint32_t>(format.sampleRate * format.BlockAlign());
    wave.cbSize = 0;
    return type;
}

PcmFormat PcmFormatFromCompressedType(const CMediaType& type) {
    PcmFormat format{kDefaultChannels, kDefaultRate};
    const WAVEFORMATEX* wave =
        type.formattype == FORMAT_WaveFormatEx ? type.FormatAs<WAVEFORMATEX>() : nullptr;
    if (wave == nullptr)
        return format;
    // Each field is judged by itself: 6 channels with a rate of 0 give 6 channels at 48000 Hz. A
    // count above the limit is not clamped; 10 channels give the default 2.
    if (wave->nChannels >= 1 && wave->nChannels <= kMaxPcmChannels)
        format.channels = wave->nChannels;
    if (wave->nSamplesPerSec > 0 && wave->nSamplesPerSec <= kHighestRate)
        format.sampleRate = static_cast<int>(wave->nSamplesPerSec);
    return format;
}

}  // namespace velvica::player::graph
