#pragma once
// AudioResampler: interleaved signed 16-bit sound from one channel count and rate to another
// through libswresample: channels are mixed down (or up) with swresample's standard matrix
// for the default layouts of the counts (5.1 to stereo, mono to stereo, ...), and the rate is
// converted.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/media_time.h"

struct SwrContext;

namespace velvica::player::graph {

struct SoundFormat {
    int channels = 0;
    int rate = 0;
    friend bool operator==(const SoundFormat&, const SoundFormat&) = default;
};

class AudioResampler {
public:
    AudioResampler() = default;
    ~AudioResampler();
    AudioResampler(const AudioResampler&) = delete;
    AudioResampler& operator=(const AudioResampler&) = delete;

    // Sets up the conversion from `in` to `out` (1 to 8 channels, a rate above 0); anything
    // still buffered is dropped. False when the formats cannot be converted; the resampler is
    // then unconfigured.
    bool Configure(SoundFormat in, SoundFormat out);
    bool IsConfigured() const { return context_ != nullptr; }
    SoundFormat Input() const { return in_; }
    SoundFormat Output() const { return out_; }

    // How far behind the input the output runs: the sound swresample holds back, which comes
    // out before the next input.
    REFERENCE_TIME Delay() const;
    // Converts `frames` input frames at `data`, replacing `out` with the converted frames
    // (possibly fewer or more, as the resampler holds sound back). False on an error or when
    // not configured.
    bool Convert(const std::uint8_t* data, std::size_t frames, std::vector<std::uint8_t>& out);
    // Forgets the sound held back (a new stream follows).
    void Reset();

private:
    void Free();

    SwrContext* context_ = nullptr;
    SoundFormat in_;
    SoundFormat out_;
};

}  // namespace velvica::player::graph
