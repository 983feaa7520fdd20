#pragma once
// What the audio renderer's tests play with:
// - CToneSource: a push source ("Tone") delivering signed 16-bit PCM samples of one constant
//   frame, with consecutive times, then ending the stream (or waiting for the stop);
// - AudioEventLog: the graph as far as filters see it: the events posted to it;
// - AudioGraph: a tone source connected to a CAudioRenderer that is also the clock, paused,
//   run and stopped downstream first as a graph does, and taken apart at the end;
// - SdlAudioDriver: sets SDL's audio driver (and the disk driver's file) for one test.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/media/base_filter.h"
#include "platform/media/media_event_sink.h"
#include "platform/media/media_type.h"
#include "platform/media/source_stream.h"
#include "player/graph/renderers/audio_renderer.h"

namespace velvica::player::graph::audio_testing {

// A decoded-sound type: PCM, 16 bits, `channels` at `rate`.
CMediaType PcmType(int channels, int rate);

struct ToneScript {
    CMediaType type = PcmType(2, 48000);
    // One frame (a value per channel), repeated through every sample; its size must match
    // the type's channels.
    std::vector<std::int16_t> frame = {1000, -1000};
    int samples = 10;
    REFERENCE_TIME sampleDuration = 20 * kUnitsPerMillisecond;
    REFERENCE_TIME firstStart = 0;
    // The samples after sample number `gapAfter` start `gap` later (a hole in the times).
    int gapAfter = -1;
    REFERENCE_TIME gap = 0;
    // The samples after sample number `changeAfter` are of `changedType` with
    // `changedFrame`; the first of them carries the type.
    int changeAfter = -1;
    CMediaType changedType;
    std::vector<std::int16_t> changedFrame;
    // After the samples: wait for the stop instead of ending the stream.
    bool waitForStop = false;
};

class CToneStream final : public CSourceStream {
public:
    CToneStream(CFilterCore& filter, ToneScript script);

    // Samples delivered and Receive's last answer.
    std::atomic<int> delivered{0};
    std::atomic<HRESULT> lastDeliver{S_OK};

protected:
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT GetMediaType(CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT OnThreadCreate() override;
    HRESULT Deliver(IMediaSample* sample) override;

private:
    std::int32_t SampleBytes(const CMediaType& type) const;

    const ToneScript script_;
    int next_ = 0;  // streaming thread only
};

class CToneSource final : public CBaseFilter<> {
public:
    explicit CToneSource(ToneScript script);
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    CToneStream& Pin() { return pin_; }

private:
    ~CToneSource() override;
    CToneStream pin_;
};

class AudioEventLog final : public ComObject<IMediaEventSink> {
public:
    HRESULT Notify(std::int32_t code, std::intptr_t param1, std::intptr_t param2) override;
    // How many events with `code` came.
    int Count(std::int32_t code) const;
    // Waits until `count` events with `code` came; false after `timeoutMs`.
    bool WaitFor(std::int32_t code, int timeoutMs, int count = 1) const;

private:
    ~AudioEventLog() override = default;
    mutable std::mutex lock_;
    mutable std::condition_variable posted_;
    std::vector<std::int32_t> codes_;
};

struct AudioGraph {
    explicit AudioGraph(ToneScript script);
    ~AudioGraph();
    AudioGraph(const AudioGraph&) = delete;
    AudioGraph& operator=(const AudioGraph&) = delete;

    HRESULT Connect();
    HRESULT Pause();
    // Runs with the stream starting `delay` from now on the renderer's clock; from Stopped it
    // pauses first and waits (a while) for the renderer's first sound.
    HRESULT Run(REFERENCE_TIME delay = 10 * kUnitsPerMillisecond);
    HRESULT Stop();
    REFERENCE_TIME ClockTime();

    ComPtr<AudioEventLog> events;
    ComPtr<CToneSource> source;
    ComPtr<CAudioRenderer> renderer;
};

class SdlAudioDriver {
public:
    // `diskFile`: where the disk driver writes (with driver "disk").
    explicit SdlAudioDriver(const char* driver, const std::string& diskFile = {});
    ~SdlAudioDriver();
    SdlAudioDriver(const SdlAudioDriver&) = delete;
    SdlAudioDriver& operator=(const SdlAudioDriver&) = delete;
};

// The bytes of a file, as 16-bit samples.
std::vector<std::int16_t> ReadSamples(const std::string& path);

}  // namespace velvica::player::graph::audio_testing
