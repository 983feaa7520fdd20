// AudioClock: system time slaved gently to the audio position.

#include "player/graph/renderers/audio_clock.h"

#include <algorithm>
#include <cmath>

namespace velvica::player::graph {

AudioClock::AudioClock(REFERENCE_TIME systemNow) : lastSystem_(systemNow), time_(systemNow) {}

REFERENCE_TIME AudioClock::Advance(REFERENCE_TIME systemNow,
                                   std::optional<REFERENCE_TIME> audioTime) {
    const REFERENCE_TIME elapsed = std::max<REFERENCE_TIME>(0, systemNow - lastSystem_);
    lastSystem_ = std::max(lastSystem_, systemNow);
    REFERENCE_TIME next = time_ + elapsed;
    if (audioTime) {
        const REFERENCE_TIME error = *audioTime - next;
        if (error > kCatchUpLimit) {
            next = *audioTime;
        } else {
            // Proportional to the error and to the time passed, bounded by the rate limit.
            const double share =
                std::min(1.0, static_cast<double>(elapsed) / static_cast<double>(kCorrectionSpan));
            const double limit = kMaxRateAdjustment * static_cast<double>(elapsed);
            const double correction = std::clamp(static_cast<double>(error) * share, -limit, limit);
            next += static_cast<REFERENCE_TIME>(std::llround(correction));
        }
    }
    time_ = std::max(time_, next);
    return time_;
}

}  // namespace velvica::player::graph
