#pragma once
// AudioDevice: the sound output the audio renderer plays through: SDL's default audio device
// (signed 16-bit, stereo at 48 kHz preferred; the device may choose other channels or rate),
// which pulls sound through a callback on SDL's audio thread. When SDL has no device to
// offer, a silent stand-in pulls at the same pace from a thread of its own, so that playback
// (and the clock that follows the sound) goes on without sound.
//
// The device starts paused. The pull function runs on the device's thread; Close waits for
// it to return, so it must not be called from within it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "player/graph/renderers/audio_resampler.h"

namespace velvica::player::graph {

class AudioDevice {
public:
    // Fills `bytes` bytes of sound at `out`, in the device's format.
    using Pull = std::function<void(std::uint8_t* out, std::size_t bytes)>;

    static constexpr int kPreferredRate = 48000;
    static constexpr int kPreferredChannels = 2;
    // Frames per pull requested from SDL (about 21 ms at 48 kHz).
    static constexpr int kPreferredBufferFrames = 1024;

    AudioDevice() = default;
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Opens the device (closing one still open); the silent stand-in when SDL cannot, with
    // SDL's reason in `error` when given. Paused until SetPaused(false).
    void Open(Pull pull, std::string* error = nullptr);
    void Close();
    bool IsOpen() const { return open_; }
    // Whether the sound reaches a real SDL device (not the silent stand-in).
    bool HasSound() const { return sdlDevice_ != 0; }

    void SetPaused(bool paused);

    // The format of the sound pulled (signed 16-bit, interleaved).
    SoundFormat Format() const { return format_; }
    // The frames of one pull: what the device holds beyond the frames pulled last.
    int BufferFrames() const { return bufferFrames_; }

private:
    static void SdlCallback(void* self, std::uint8_t* stream, int length);
    void StandInThread();

    Pull pull_;
    bool open_ = false;
    SoundFormat format_;
    int bufferFrames_ = 0;

    std::uint32_t sdlDevice_ = 0;
    bool sdlInitialised_ = false;

    // The stand-in.
    std::thread standIn_;
    std::mutex standInLock_;
    std::condition_variable standInChanged_;
    bool standInPaused_ = true;
    bool standInQuit_ = false;
};

}  // namespace velvica::player::graph
