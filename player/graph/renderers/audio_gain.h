#pragma once
// The audio renderer's volume: hundredths of a decibel (-10000 silent .. 0 full) as a linear
// gain, and that gain applied to signed 16-bit samples.

#include <cstddef>
#include <cstdint>

namespace velvica::player::graph {

inline constexpr std::int32_t kVolumeSilent = -10000;
inline constexpr std::int32_t kVolumeFull = 0;

// 10^(volume / 2000); exactly 0 at kVolumeSilent and below, exactly 1 at kVolumeFull and above.
double VolumeToGain(std::int32_t volume);

// Scales `count` samples in place by `gain` (0..1), rounding to the nearest value.
void ApplyGain(std::int16_t* samples, std::size_t count, double gain);

}  // namespace velvica::player::graph
