#pragma once
// AudioClock: the time the audio renderer gives out as the graph's reference clock. It never
// runs backwards. While no sound is playing it advances with the system's monotonic clock;
// while sound plays it is slaved to the position of the audio actually heard: each reading
// moves it by the system time that passed, corrected towards the audio position by at most a
// tenth of that time (so the rate changes gently and the clock never steps back), except
// that a clock far behind the audio catches up at once.
//
// The clock keeps no lock; its owner serialises the calls.

#include <chrono>
#include <optional>

#include "platform/media/media_time.h"

namespace velvica::player::graph {

class AudioClock {
public:
    // The largest correction towards the audio position, as a share of the elapsed time.
    static constexpr double kMaxRateAdjustment = 0.1;
    // A clock this far behind the audio position jumps to it.
    static constexpr REFERENCE_TIME kCatchUpLimit = 500 * kUnitsPerMillisecond;
    // The time over which an error is corrected (at most the rate adjustment above).
    static constexpr REFERENCE_TIME kCorrectionSpan = kUnitsPerSecond;

    // The system's monotonic clock in 100-ns units.
    static REFERENCE_TIME SystemNow() {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
    }

    // The clock starts at `systemNow`.
    explicit AudioClock(REFERENCE_TIME systemNow = SystemNow());

    // The clock's time at `systemNow` (an earlier reading than the last one counts as no time
    // passed). `audioTime` is where the audio heard at `systemNow` puts the clock, when sound
    // is playing.
    REFERENCE_TIME Advance(REFERENCE_TIME systemNow, std::optional<REFERENCE_TIME> audioTime);

private:
    REFERENCE_TIME lastSystem_;
    REFERENCE_TIME time_;
};

}  // namespace velvica::player::graph
