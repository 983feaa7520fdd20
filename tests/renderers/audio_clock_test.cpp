// AudioClock: system time when no sound plays, gentle slaving to the sound, never backwards.

#include "player/graph/renderers/audio_clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace velvica::player::graph {
namespace {

constexpr REFERENCE_TIME kMs = kUnitsPerMillisecond;
constexpr REFERENCE_TIME kT0 = 1'000'000 * kMs;

TEST(AudioClockTest, FollowsTheSystemClockWithoutSound) {
    AudioClock clock(kT0);
    EXPECT_EQ(clock.Advance(kT0 + 10 * kMs, std::nullopt), kT0 + 10 * kMs);
    EXPECT_EQ(clock.Advance(kT0 + 1000 * kMs, std::nullopt), kT0 + 1000 * kMs);
    // A reading from before the last one is no time passed, not a step back.
    EXPECT_EQ(clock.Advance(kT0 + 500 * kMs, std::nullopt), kT0 + 1000 * kMs);
    EXPECT_EQ(clock.Advance(kT0 + 1010 * kMs, std::nullopt), kT0 + 1010 * kMs);
}

TEST(AudioClockTest, CorrectsTowardsTheSoundByAtMostATenthOfTheTimePassed) {
    struct Case {
        REFERENCE_TIME offset;  // of the sound from the system time
        REFERENCE_TIME low;
        REFERENCE_TIME high;
    };
    const std::vector<Case> cases = {
        {0, 100 * kMs, 100 * kMs},
        {300 * kMs, 101 * kMs, 110 * kMs},     // ahead: runs faster, not more than 10 %
        {-300 * kMs, 90 * kMs, 99 * kMs},      // behind: slower, still forwards
        {-5000 * kMs, 90 * kMs, 90 * kMs},     // far behind: no step back
        {2000 * kMs, 2100 * kMs, 2100 * kMs},  // far ahead: catches up at once
    };
    for (const Case& c : cases) {
        AudioClock clock(kT0);
        const REFERENCE_TIME now = kT0 + 100 * kMs;
        const REFERENCE_TIME time = clock.Advance(now, now + c.offset) - kT0;
        EXPECT_GE(time, c.low) << c.offset;
        EXPECT_LE(time, c.high) << c.offset;
    }
}

TEST(AudioClockTest, ConvergesOnSoundThatRunsSteadilyAheadOrBehind) {
    for (const REFERENCE_TIME offset : {80 * kMs, -80 * kMs}) {
        AudioClock clock(kT0);
        REFERENCE_TIME last = kT0;
        REFERENCE_TIME time = kT0;
        for (REFERENCE_TIME t = 10 * kMs; t <= 10'000 * kMs; t += 10 * kMs) {
            time = clock.Advance(kT0 + t, kT0 + t + offset);
            ASSERT_GE(time, last);
            last = time;
        }
        EXPECT_NEAR(static_cast<double>(time - (kT0 + 10'000 * kMs)), static_cast<double>(offset),
                    static_cast<double>(2 * kMs));
    }
}

TEST(AudioClockTest, NeverRunsBackwardsWhateverTheSoundSays) {
    AudioClock clock(kT0);
    REFERENCE_TIME last = 0;
    const std::vector<REFERENCE_TIME> sound = {0, 900, -400, 50, -3000, 3000, -10000, 20};
    REFERENCE_TIME now = kT0;
    for (std::size_t i = 0; i < 200; ++i) {
        now += (i % 3) * kMs;  // readings with no time between them too
        const REFERENCE_TIME time = clock.Advance(now, now + sound[i % sound.size()] * kMs);
        ASSERT_GE(time, last) << i;
        last = time;
    }
}

}  // namespace
}  // namespace velvica::player::graph
