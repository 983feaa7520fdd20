#pragma once
// CAudioRenderer (CLSID_AudioRenderer): plays decoded sound through an AudioDevice and is the
// graph's reference clock.
//
// - Pause from Stopped opens the device (paused) and sets up the conversion of the input's
//   format to the device's (AudioResampler). Samples are converted and queued by their start
//   times (AudioQueue: silence for gaps, late sound trimmed); Receive blocks while more than
//   kMaxQueued is waiting, until the device has played enough or the renderer stops or
//   flushes, which paces the upstream filters. Paused, the device is paused and nothing
//   plays, so Receive blocks once the queue is full.
// - GetState answers VFW_S_STATE_INTERMEDIATE while paused until the first sound (or the end
//   of the stream) arrived.
// - Run ties the queue to the stream time (stream time = clock - start) and starts the device.
// - End of stream: once the queued sound has played, EC_COMPLETE goes to the graph.
// - Stop closes the device and drops the queued sound; a blocked Receive returns.
// - IBasicAudio: the volume in hundredths of a decibel (-10000 silent .. 0 full), applied as
//   the device pulls the sound.
// - IReferenceClock: monotonic time in 100-ns units that follows the sound actually heard
//   while it plays (the frames the device pulled, less the frames it still holds), and the
//   system's monotonic clock otherwise (AudioClock).
//
// Locking: the state lock, then the renderer's own sound lock; the device's callback takes
// the sound lock only, and no device call is made with the sound lock held.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/media/base_filter.h"
#include "platform/media/reference_clock.h"
#include "player/graph/graph_interfaces.h"
#include "player/graph/renderers/audio_clock.h"
#include "player/graph/renderers/audio_device.h"
#include "player/graph/renderers/audio_queue.h"
#include "player/graph/renderers/audio_renderer_pin.h"
#include "player/graph/renderers/audio_resampler.h"

namespace velvica::player::graph {

class CAudioRenderer final : public CBaseFilter<IBasicAudio, IReferenceClock> {
public:
    // Receive blocks while more sound than this waits for the device.
    static constexpr REFERENCE_TIME kMaxQueued = 500 * kUnitsPerMillisecond;

    CAudioRenderer();

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    // Paused with a connected input that has received neither sound nor the end of the
    // stream since the pause (or a flush): waits up to `timeoutMs` for either, then answers
    // VFW_S_STATE_INTERMEDIATE if none came.
    HRESULT GetState(std::uint32_t timeoutMs, FILTER_STATE* state) override;

    // IBasicAudio.
    HRESULT put_Volume(std::int32_t volume) override;
    HRESULT get_Volume(std::int32_t* volume) override;

    // IReferenceClock.
    HRESULT GetTime(REFERENCE_TIME* time) override;

    // For the input pin, on the upstream streaming thread, once it checked that it streams.
    HRESULT ReceiveSound(IMediaSample* sample);
    void EndOfSound();
    // Drops the queued sound and wakes a blocked Receive (the pin is flushing already).
    void Flush();

private:
    ~CAudioRenderer() override;

    // The device's callback: `bytes` bytes of sound at `out`.
    void PullSound(std::uint8_t* out, std::size_t bytes);
    // Posts EC_COMPLETE once the device played the sound queued before the end of the stream.
    void CompletionThread();
    // Where the sound heard at system time `systemNow` puts the clock, while sound plays.
    // Sound lock held.
    std::optional<REFERENCE_TIME> AudioClockTime(REFERENCE_TIME systemNow) const;

    CAudioRendererPin pin_;
    AudioDevice device_;  // opened and closed under the state lock
    std::atomic<std::int32_t> volume_{0};

    std::mutex clockLock_;
    AudioClock clock_;

    // The sound lock and what it guards.
    mutable std::mutex lock_;
    std::condition_variable queueChanged_;  // sound pulled, stop, flush
    std::condition_variable completion_;    // the end was played, or the thread should end
    std::optional<AudioQueue> queue_;       // while the device is open
    AudioResampler resampler_;
    std::vector<std::uint8_t> converted_;
    bool accepting_ = false;  // between Pause from Stopped and Stop
    bool playing_ = false;    // running: the device plays
    bool received_ = false;   // sound or the end since Pause from Stopped or a flush
    bool endOfStream_ = false;
    bool endPlayed_ = false;
    bool endPosted_ = false;
    bool quitCompletion_ = false;
    REFERENCE_TIME runStart_ = 0;
    std::int64_t anchorFrame_ = 0;  // the next frame to play when Run started
    // The device's position: the frames pulled by its last callback and when that was.
    bool positionValid_ = false;
    std::int64_t pulledFrames_ = 0;
    REFERENCE_TIME pulledAt_ = 0;
    REFERENCE_TIME deviceLatency_ = 0;  // what the device holds beyond the frames pulled
    std::int64_t latencyFrames_ = 0;

    std::thread completionThread_;  // started and joined under the state lock
};

}  // namespace velvica::player::graph
