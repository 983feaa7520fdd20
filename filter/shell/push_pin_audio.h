#pragma once
// CPushPinUdpAudio: the audio output pin. It offers the audio type the filter built for the
// chosen stream, takes audio frames from the audio queue once the audio output is enabled,
// stamps them (see AudioTimestamps), and with the file source keeps the file reading in
// step with the audio it delivers.

#include <atomic>
#include <cstdint>

#include "filter/input/pipeline_context.h"
#include "filter/shell/audio_timestamps.h"
#include "filter/shell/push_pin.h"
#include "platform/media/media_type.h"
#include "platform/sync/critical_section.h"

namespace velvica {

class CPushPinUdpAudio final : public CPushPin, private AudioStampHost {
public:
    // `type` is the filter's audio type, guarded by `typeLock`.
    CPushPinUdpAudio(CFilterCore& filter, PipelineContext& pipeline, CriticalSection& typeLock,
                     CMediaType& type);

    void Enable() { enabled_.store(true); }
    bool Enabled() const { return enabled_.load(); }
    // The chosen stream's channel count and sample rate (kept for reference).
    void SetStreamFacts(std::uint16_t channels, std::uint32_t sampleRate);
    std::uint16_t Channels() const { return channels_.load(); }
    std::uint32_t SampleRate() const { return sampleRate_.load(); }

protected:
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT GetMediaType(CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    // AudioStampHost.
    void PostEvent(std::int32_t code, std::intptr_t param1, std::intptr_t param2) override;

    PipelineContext& pipeline_;
    CriticalSection& typeLock_;
    CMediaType& type_;
    std::atomic<bool> enabled_{false};
    std::atomic<std::uint16_t> channels_{0};
    std::atomic<std::uint32_t> sampleRate_{0};
    AudioTimestamps timestamps_;
};

}  // namespace velvica
