// CAudioRenderer: sound through the audio device, paced by the queue, and the graph's clock.

#include "player/graph/renderers/audio_renderer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/media/media_type.h"
#include "player/graph/renderers/audio_gain.h"

namespace velvica::player::graph {

// Takes decoded sound from the input pin, resamples it to the device's format and queues it by
// stream time until the device's thread pulls it. The position of the last pull steers the clock
// that GetTime gives out. Pause sets up the device, queue and completion thread, Run ties the
// queue to the clock and starts the device, and Stop takes everything down again. lock_ guards the
// queue, flags and positions shared by these threads; it is taken after the state lock and is not
// held while waiting for a thread to end.
CAudioRenderer::CAudioRenderer() : CBaseFilter(CLSID_AudioRenderer), pin_(*this) {}

CAudioRenderer::~CAudioRenderer() {
    Stop();
}

HRESULT CAudioRenderer::Pause() {
    AutoLock hold(StateLock());
    if (State() == State_Running) {
        // Called before lock_ is taken: SDL may wait here for a running callback, and that
        // callback needs lock_ in PullSound.
        device_.SetPaused(true);
        std::lock_guard sound(lock_);
        playing_ = false;
    } else if (State() == State_Stopped && pin_.IsConnected()) {
        const auto input = DecodedAudioFormat(pin_.CurrentMediaType());
        if (!input)
            return VFW_E_INVALIDMEDIATYPE;
        device_.Open([this](std::uint8_t* out, std::size_t bytes) { PullSound(out, bytes); });
        const SoundFormat output = device_.Format();
        bool configured = false;
        {
            std::lock_guard sound(lock_);
            configured = resampler_.Configure(*input, output);
        }
        if (!configured) {
            // Cannot happen for an accepted type; refuse rather than play garbage.
            device_.Close();
            return VFW_E_INVALIDMEDIATYPE;
        }
        {
            std::lock_guard sound(lock_);
            queue_.emplace(output.rate, output.channels * 2);
            latencyFrames_ = device_.BufferFrames();
            deviceLatency_ = queue_->DurationOf(latencyFrames_);
            accepting_ = true;
            playing_ = false;
            received_ = endOfStream_ = endPlayed_ = endPosted_ = false;
            // Stop leaves this true; it must be false before the thread below starts, or the
            // thread would return at once.
            quitCompletion_ = false;
            positionValid_ = false;
        }
        completionThread_ = std::thread([this] { CompletionThread(); });
    }
    const HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr))
        Stop();
    return hr;
}

HRESULT CAudioRenderer::Run(REFERENCE_TIME start) {
    AutoLock hold(StateLock());
    if (State() == State_Stopped) {
        const HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    const HRESULT hr = RunFilter(start);
    if (FAILED(hr))
        return hr;
    if (!device_.IsOpen())
        return S_OK;
    // The stream time now, on the graph's clock (this one when the graph has none).
    REFERENCE_TIME now = 0;
    // Must come before lock_ is taken, because GetTime takes it too.
    if (FAILED(StreamTime(now))) {
        GetTime(&now);
        now -= start;
    }
    {
        std::lock_guard sound(lock_);
        queue_->Align(now);
        runStart_ = start;
        // Read after Align, which may drop frames and so raise the count. AudioClockTime does not
        // report a position before this frame.
        anchorFrame_ = queue_->PlayedFrames();
        positionValid_ = false;
        playing_ = true;
    }
    device_.SetPaused(false);
    return S_OK;
}

HRESULT CAudioRenderer::Stop() {
    AutoLock hold(StateLock());
    {
        std::lock_guard sound(lock_);
        accepting_ = false;
        playing_ = false;
        quitCompletion_ = true;
        if (queue_)
            queue_->Clear(false);
    }
    // Wakes a ReceiveSound waiting for room and a GetState waiting for sound; both see accepting_
    // false and return.
    queueChanged_.notify_all();
    completion_.notify_all();
    if (completionThread_.joinable())
        completionThread_.join();
    // Waits for a callback in progress; none comes after it.
    device_.Close();
    {
        std::lock_guard sound(lock_);
        queue_.reset();
        resampler_.Reset();
        positionValid_ = false;
    }
    return CBaseFilter::Stop();
}

// Pausing counts as complete once the first sound or the end of the stream has arrived. A filter
// without a queue has nothing to wait for and is ready at once.
HRESULT CAudioRenderer::GetState(std::uint32_t timeoutMs, FILTER_STATE* state) {
    const HRESULT hr = CBaseFilter::GetState(timeoutMs, state);
    if (hr != S_OK || *state != State_Paused)
        return hr;
    std::unique_lock sound(lock_);
    const bool ready = queueChanged_.wait_for(sound, std::chrono::milliseconds(timeoutMs), [this] {
        return received_ || !accepting_ || !queue_;
    });
    return ready ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

HRESULT CAudioRenderer::put_Volume(std::int32_t volume) {
    if (volume < kVolumeSilent || volume > kVolumeFull)
        return E_INVALIDARG;
    volume_.store(volume, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CAudioRenderer::get_Volume(std::int32_t* volume) {
    if (volume == nullptr)
        return E_POINTER;
    *volume = volume_.load(std::memory_order_relaxed);
    return S_OK;
}

// Reads state guarded by lock_, so the caller must hold it. With 4096 frames pulled, a latency of
// 1024 and 10 ms since the pull at 48000 Hz, frame 4096 - 1024 + 480 = 3552 is heard. After 30 ms
// the 1440 frames are capped at 1024, so the position stops at 4096 until the next pull.
std::optional<REFERENCE_TIME> CAudioRenderer::AudioClockTime(REFERENCE_TIME systemNow) const {
    if (!playing_ || !positionValid_ || !queue_)
        return std::nullopt;
    // The device plays on since its last pull, up to the frames it holds.
    const std::int64_t since = std::min(
        latencyFrames_, queue_->FramesIn(std::max<REFERENCE_TIME>(0, systemNow - pulledAt_)));
    const std::int64_t heard = std::max(anchorFrame_, pulledFrames_ - latencyFrames_ + since);
    const auto time = queue_->TimeOfFrame(heard);
    if (!time)
        return std::nullopt;
    return runStart_ + *time;
}

HRESULT CAudioRenderer::GetTime(REFERENCE_TIME* time) {
    if (time == nullptr)
        return E_POINTER;
    const REFERENCE_TIME systemNow = AudioClock::SystemNow();
    std::optional<REFERENCE_TIME> audio;
    {
        std::lock_guard sound(lock_);
        audio = AudioClockTime(systemNow);
    }
    // lock_ is already released, so the two locks are not nested. A thread arriving here with an
    // older systemNow does no harm, as Advance counts it as no time passed.
    std::lock_guard hold(clockLock_);
    *time = clock_.Advance(systemNow, audio);
    return S_OK;
}

HRESULT CAudioRenderer::ReceiveSound(IMediaSample* sample) {
    CMediaType changed;
    std::optional<SoundFormat> newFormat;
    const HRESULT typeResult = sample->GetMediaType(&changed);
    if (FAILED(typeResult))
        return typeResult;
    if (typeResult == S_OK) {
        newFormat = DecodedAudioFormat(changed);
        if (!newFormat)
            return VFW_E_INVALIDMEDIATYPE;
    }
    std::uint8_t* data = nullptr;
    HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr))
        return hr;
    const std::int32_t length = sample->GetActualDataLength();
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));

    std::unique_lock sound(lock_);
    if (!accepting_ || !queue_)
        return VFW_E_WRONG_STATE;
    if (pin_.IsFlushing() || endOfStream_)
        return S_FALSE;
    if (newFormat && *newFormat != resampler_.Input() &&
        !resampler_.Configure(*newFormat, resampler_.Output()))
        return VFW_E_INVALIDMEDIATYPE;
    const auto frameBytes = static_cast<std::size_t>(resampler_.Input().channels) * 2;
    // A negative length counts as empty, and bytes short of a whole frame are ignored: 4098 bytes
    // of stereo make 1024 frames.
    const std::size_t frames = length > 0 ? static_cast<std::size_t>(length) / frameBytes : 0;
    // What swresample held back comes out first, so the output starts that much earlier.
    const REFERENCE_TIME held = resampler_.Delay();
    if (!resampler_.Convert(data, frames, converted_))
        return E_FAIL;
    const std::size_t outFrames =
        converted_.size() / static_cast<std::size_t>(queue_->FrameBytes());
    if (timed)
        queue_->Place(start - held, converted_.data(), outFrames);
    else
        queue_->Append(converted_.data(), outFrames);
    if (!received_) {
        received_ = true;
        queueChanged_.notify_all();
    }

    // Holds the upstream thread back after queueing, so the queue can exceed kMaxQueued by one
    // sample's sound. While paused nothing is pulled, so a full queue blocks here until Run, a
    // flush or Stop. accepting_ is tested first because Stop destroys the queue.
    queueChanged_.wait(sound, [this] {
        return !accepting_ || pin_.IsFlushing() || queue_->QueuedDuration() <= kMaxQueued;
    });
    return accepting_ ? S_OK : VFW_E_WRONG_STATE;
}

void CAudioRenderer::EndOfSound() {
    {
        std::lock_guard sound(lock_);
        if (!accepting_)
            return;
        endOfStream_ = true;
        // Lets a pause complete in GetState even when the stream ended without any sound.
        received_ = true;
    }
    queueChanged_.notify_all();
}

void CAudioRenderer::Flush() {
    {
        std::lock_guard sound(lock_);
        // While playing, the device keeps reading, so the time line must go on. Otherwise the
        // origin goes too, and the next timed sound sets a new one.
        if (queue_)
            queue_->Clear(playing_);
        resampler_.Reset();
        // Clearing endPlayed_ also cancels an end not yet reported: CompletionThread checks it
        // again when its latency wait runs out.
        received_ = endOfStream_ = endPlayed_ = endPosted_ = false;
    }
    queueChanged_.notify_all();
}

void CAudioRenderer::PullSound(std::uint8_t* out, std::size_t bytes) {
    bool ended = false;
    {
        std::lock_guard sound(lock_);
        if (!queue_) {
            std::memset(out, 0, bytes);
            return;
        }
        const auto frameBytes = static_cast<std::size_t>(queue_->FrameBytes());
        const std::size_t frames = bytes / frameBytes;
        queue_->Read(out, frames);
        std::memset(out + frames * frameBytes, 0, bytes - frames * frameBytes);
        pulledFrames_ = queue_->PlayedFrames();
        pulledAt_ = AudioClock::SystemNow();
        positionValid_ = true;
        // endPlayed_ makes this happen once per stream, though later pulls find the queue empty
        // too.
        if (endOfStream_ && !endPlayed_ && queue_->QueuedFrames() == 0) {
            endPlayed_ = true;
            ended = true;
        }
    }
    // Scales only the pulled copy, so a new volume takes effect with the next pull, not after the
    // queued sound.
    ApplyGain(reinterpret_cast<std::int16_t*>(out), bytes / sizeof(std::int16_t),
              VolumeToGain(volume_.load(std::memory_order_relaxed)));
    queueChanged_.notify_all();
    if (ended)
        completion_.notify_all();
}

void CAudioRenderer::CompletionThread() {
    std::unique_lock sound(lock_);
    for (;;) {
        completion_.wait(sound, [this] { return quitCompletion_ || (endPlayed_ && !endPosted_); });
        if (quitCompletion_)
            return;
        // The last frames pulled are still in the device.
        if (completion_.wait_for(sound, std::chrono::nanoseconds(deviceLatency_ * 100),
                                 [this] { return quitCompletion_ || !endPlayed_; }))
            continue;
        // Set before unlocking: a Flush during the notification resets it for the next stream, and
        // setting it afterwards would undo that.
        endPosted_ = true;
        // Released so that PullSound and calls into the filter are not blocked while the event is
        // delivered.
        sound.unlock();
        NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<std::intptr_t>(AsBaseFilter()));
        sound.lock();
    }
}

}  // namespace velvica::player::graph
