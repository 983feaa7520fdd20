// CAudioRendererPin: the decoded-sound type check and the hand-over to the renderer.

#include "player/graph/renderers/audio_renderer_pin.h"

#include "platform/media/format_blocks.h"
#include "platform/media/media_guids.h"
#include "player/graph/renderers/audio_renderer.h"

namespace velvica::player::graph {

namespace {

// Everything the renderer gets is filtered here: connections need a format block whose fields
// agree with each other, and sound or its end passes on only while CheckStreaming answers S_OK.
constexpr int kMaxChannels = 8;
// Rates beyond any real device; a larger value is a broken format block.
constexpr std::uint32_t kMaxRate = 768000;

}  // namespace

std::optional<SoundFormat> DecodedAudioFormat(const CMediaType& type) {
    if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_PCM ||
        type.formattype != FORMAT_WaveFormatEx)
        return std::nullopt;
    const auto* wave = type.FormatAs<WAVEFORMATEX>();
    // The block alignment must match the channel count, 2 bytes per sample: stereo needs 4, six
    // channels need 12. Callers can then take the frame size from the channels alone.
    if (wave == nullptr || wave->wFormatTag != WAVE_FORMAT_PCM || wave->wBitsPerSample != 16 ||
        wave->nChannels < 1 || wave->nChannels > kMaxChannels || wave->nSamplesPerSec == 0 ||
        wave->nSamplesPerSec > kMaxRate || wave->nBlockAlign != wave->nChannels * 2)
        return std::nullopt;
    return SoundFormat{wave->nChannels, static_cast<int>(wave->nSamplesPerSec)};
}

CAudioRendererPin::CAudioRendererPin(CAudioRenderer& renderer)
    : CBaseInputPin("Audio Input", renderer), renderer_(renderer) {}

HRESULT CAudioRendererPin::CheckMediaType(const CMediaType* type) {
    if (type == nullptr)
        return E_POINTER;
    return DecodedAudioFormat(*type) ? S_OK : S_FALSE;
}

HRESULT CAudioRendererPin::Receive(IMediaSample* sample) {
    if (sample == nullptr)
        return E_POINTER;
    const HRESULT hr = CheckStreaming();
    // Anything but S_OK goes back unchanged, success codes included, so a refused sample never
    // reaches the renderer.
    if (hr != S_OK)
        return hr;
    return renderer_.ReceiveSound(sample);
}

HRESULT CAudioRendererPin::EndOfStream() {
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    renderer_.EndOfSound();
    return S_OK;
}

HRESULT CAudioRendererPin::BeginFlush() {
    // The base pin goes first: it must be refusing samples before Flush wakes a blocked Receive,
    // or new sound could slip into the queue just emptied.
    CBaseInputPin::BeginFlush();
    renderer_.Flush();
    return S_OK;
}

HRESULT CAudioRendererPin::EndFlush() {
    return CBaseInputPin::EndFlush();
}

}  // namespace velvica::player::graph
