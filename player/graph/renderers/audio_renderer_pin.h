#pragma once
// CAudioRendererPin: the audio renderer's input pin ("Audio Input"). It accepts decoded sound:
// MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx with a PCM WAVEFORMATEX of signed
// 16-bit interleaved samples, 1 to 8 channels, any rate. It hands samples, the end of the
// stream and flushes to its renderer.

#include <optional>

#include "platform/media/input_pin.h"
#include "platform/media/media_type.h"
#include "player/graph/renderers/audio_resampler.h"

namespace velvica::player::graph {

class CAudioRenderer;

// The channels and rate of a decoded-sound type; none for any other type.
std::optional<SoundFormat> DecodedAudioFormat(const CMediaType& type);

class CAudioRendererPin final : public CBaseInputPin {
public:
    explicit CAudioRendererPin(CAudioRenderer& renderer);

    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

protected:
    HRESULT CheckMediaType(const CMediaType* type) override;

private:
    CAudioRenderer& renderer_;
};

}  // namespace velvica::player::graph
