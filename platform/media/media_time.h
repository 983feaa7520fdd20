#pragma once
// Media time: REFERENCE_TIME counts 100-nanosecond units, the unit of every sample time,
// stream time and clock reading of the media layer.

#include <cstdint>

namespace velvica {

using REFERENCE_TIME = std::int64_t;

inline constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;
inline constexpr REFERENCE_TIME kUnitsPerMillisecond = 10'000;

}  // namespace velvica
