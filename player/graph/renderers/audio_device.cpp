// AudioDevice: SDL audio output, or a silent stand-in paced by the system clock.

#include "player/graph/renderers/audio_device.h"

#include <SDL.h>

#include <chrono>
#include <utility>
#include <vector>

namespace velvica::player::graph {

namespace {

constexpr auto kStandInPeriod = std::chrono::milliseconds(10);

}  // namespace

AudioDevice::~AudioDevice() {
    Close();
}

void AudioDevice::Open(Pull pull, std::string* error) {
    Close();
    pull_ = std::move(pull);
    open_ = true;

    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        sdlInitialised_ = true;
        SDL_AudioSpec want{};
        want.freq = kPreferredRate;
        // The flags passed on opening let SDL change only the rate and the channels, so samples
        // stay signed 16-bit in native byte order whatever the hardware uses.
        want.format = AUDIO_S16SYS;
        want.channels = kPreferredChannels;
        want.samples = kPreferredBufferFrames;
        want.callback = &AudioDevice::SdlCallback;
        want.userdata = this;
        SDL_AudioSpec have{};
        sdlDevice_ =
            SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (sdlDevice_ != 0 && (have.channels < 1 || have.channels > 8 || have.freq <= 0)) {
            SDL_CloseAudioDevice(sdlDevice_);
            sdlDevice_ = 0;
            SDL_SetError("unusable audio format (%d channels, %d Hz)", have.channels, have.freq);
        }
        if (sdlDevice_ != 0) {
            format_ = {have.channels, have.freq};
            bufferFrames_ = have.samples;
            return;
        }
    }
    // SDL_GetError points into SDL's own storage, so the text is copied before a further SDL call
    // can replace it.
    if (error != nullptr)
        *error = SDL_GetError();
    if (sdlInitialised_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlInitialised_ = false;
    }

    format_ = {kPreferredChannels, kPreferredRate};
    bufferFrames_ = static_cast<int>(kPreferredRate * kStandInPeriod.count() / 1000);
    // A previous Close leaves standInQuit_ true; without this reset the new thread would end at
    // once.
    standInPaused_ = true;
    standInQuit_ = false;
    standIn_ = std::thread([this] { StandInThread(); });
}

void AudioDevice::Close() {
    if (!open_)
        return;
    if (sdlDevice_ != 0) {
        SDL_CloseAudioDevice(sdlDevice_);
        sdlDevice_ = 0;
    }
    if (sdlInitialised_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlInitialised_ = false;
    }
    if (standIn_.joinable()) {
        {
            std::lock_guard hold(standInLock_);
            standInQuit_ = true;
        }
        standInChanged_.notify_all();
        standIn_.join();
    }
    pull_ = nullptr;
    open_ = false;
}

void AudioDevice::SetPaused(bool paused) {
    if (sdlDevice_ != 0) {
        SDL_PauseAudioDevice(sdlDevice_, paused ? 1 : 0);
        return;
    }
    {
        std::lock_guard hold(standInLock_);
        standInPaused_ = paused;
    }
    standInChanged_.notify_all();
}

void AudioDevice::SdlCallback(void* self, std::uint8_t* stream, int length) {
    auto* device = static_cast<AudioDevice*>(self);
    device->pull_(stream, static_cast<std::size_t>(length));
}

void AudioDevice::StandInThread() {
    using Clock = std::chrono::steady_clock;
    const std::size_t frameBytes = static_cast<std::size_t>(format_.channels) * 2;
    std::vector<std::uint8_t> buffer;
    std::unique_lock hold(standInLock_);
    while (!standInQuit_) {
        standInChanged_.wait(hold, [this] { return standInQuit_ || !standInPaused_; });
        // Pulls as many frames as the time since playing began calls for.
        const auto began = Clock::now();
        // Restarts together with began after each pause, so paused time is not made up with extra
        // frames.
        std::int64_t pulled = 0;
        while (!standInQuit_ && !standInPaused_) {
            standInChanged_.wait_for(hold, kStandInPeriod);
            const auto elapsed = Clock::now() - began;
            // Worked out from the total time, so late wake-ups and rounding do not add up: at
            // 48000 Hz, 10500 us makes 504 frames due and 21000 us makes 1008, of which 504 are
            // still to pull.
            const std::int64_t due =
                std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() *
                format_.rate / 1'000'000;
            if (due <= pulled)
                continue;
            buffer.resize(static_cast<std::size_t>(due - pulled) * frameBytes);
            pulled = due;
            // Released during the pull so that SetPaused and Close can take it; Close joins this
            // thread before clearing pull_.
            hold.unlock();
            pull_(buffer.data(), buffer.size());
            hold.lock();
        }
    }
}

}  // namespace velvica::player::graph
