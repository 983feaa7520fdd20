// Volume in hundredths of a decibel as a linear gain on 16-bit samples.

#include "player/graph/renderers/audio_gain.h"

#include <cmath>
#include <cstring>

namespace velvica::player::graph {

double VolumeToGain(std::int32_t volume) {
    if (volume <= kVolumeSilent)
        return 0.0;
    if (volume >= kVolumeFull)
        return 1.0;
    return std::pow(10.0, static_cast<double>(volume) / 2000.0);
}

void ApplyGain(std::int16_t* samples, std::size_t count, double gain) {
    if (gain >= 1.0)
        return;
    if (gain <= 0.0) {
        std::memset(samples, 0, count * sizeof(std::int16_t));
        return;
    }
    // A gain below 1 cannot take a sample out of range.
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(std::lround(samples[i] * gain));
}

}  // namespace velvica::player::graph
