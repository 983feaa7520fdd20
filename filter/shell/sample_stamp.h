#pragma once
// SampleStamp: what an output pin sets on a media sample besides its data (start and stop
// time, sync-point and discontinuity flags), and the PTS arithmetic the pins stamp with.

#include <cstdint>

#include "platform/media/media_time.h"

namespace velvica {

struct SampleStamp {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool sync_point = false;
    bool discontinuity = false;
};

// A PTS counts 90 kHz ticks in 33 bits.
inline constexpr std::uint64_t kPtsWrap = std::uint64_t{1} << 33;
// 10 s of ticks: a step back from within this distance of the top to below it is a wrap; a
// step of more than this either way is a jump.
inline constexpr std::int64_t kPtsWindow = 900000;

// A tick count (or difference) in 100-ns units, truncated towards zero.
constexpr REFERENCE_TIME TicksToUnits(std::int64_t ticks) noexcept {
    return ticks * 1000 / 9;
}

// kBeforeWrap: a frame from just before the wrap arriving after one from just after it, as
// reordered pictures (B-pictures sent after the picture they refer to) do across a wrap. It
// belongs to the previous turn of the clock; it is neither a new wrap nor a jump.
enum class PtsStep { kSteady, kWrapped, kJumped, kBeforeWrap };

// How a stream went from `lastPts` to `pts`.
constexpr PtsStep ClassifyPtsStep(std::uint64_t pts, std::uint64_t lastPts) noexcept {
    const auto d = static_cast<std::int64_t>(pts - lastPts);
    if (pts < static_cast<std::uint64_t>(kPtsWindow) &&
        d < -(static_cast<std::int64_t>(kPtsWrap) - kPtsWindow - 1))
        return PtsStep::kWrapped;
    if (lastPts < static_cast<std::uint64_t>(kPtsWindow) &&
        d > static_cast<std::int64_t>(kPtsWrap) - kPtsWindow - 1)
        return PtsStep::kBeforeWrap;
    if (d > kPtsWindow || d < -kPtsWindow)
        return PtsStep::kJumped;
    return PtsStep::kSteady;
}

}  // namespace velvica
