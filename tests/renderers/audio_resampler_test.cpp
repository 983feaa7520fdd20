// AudioResampler: channel mixing and rate conversion of 16-bit sound, and the volume gain.

#include "player/graph/renderers/audio_resampler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "player/graph/renderers/audio_gain.h"

namespace velvica::player::graph {
namespace {

// `frames` copies of `frame`, converted in one go, as samples.
std::vector<std::int16_t> Convert(AudioResampler& resampler, const std::vector<std::int16_t>& frame,
                                  std::size_t frames) {
    // The size of `frame` must be the input format's channel count, because the resampler is told
    // the number of frames and works out the bytes itself. With {1234, -4321} and 480 frames, `in`
    // holds 960 values.
    std::vector<std::int16_t> in;
    for (std::size_t i = 0; i < frames; ++i)
        in.insert(in.end(), frame.begin(), frame.end());
    std::vector<std::uint8_t> out;
    // EXPECT is used because googletest's ASSERT macros work only in functions that return void.
    EXPECT_TRUE(resampler.Convert(reinterpret_cast<const std::uint8_t*>(in.data()), frames, out));
    // The resampler answers in bytes, two per value, and the result counts values rather than
    // frames, so stereo callers halve it again.
    std::vector<std::int16_t> samples(out.size() / 2);
    std::memcpy(samples.data(), out.data(), out.size());
    return samples;
}

TEST(AudioResamplerTest, RefusesFormatsItCannotConvert) {
    AudioResampler resampler;
    // No channels, nine channels and a rate of zero are each tried as input and as output. One
    // resampler serves all the cases, so no refused call may leave it configured.
    for (const SoundFormat bad :
         {SoundFormat{0, 48000}, SoundFormat{9, 48000}, SoundFormat{2, 0}}) {
        EXPECT_FALSE(resampler.Configure(bad, {2, 48000}));
        EXPECT_FALSE(resampler.Configure({2, 48000}, bad));
        EXPECT_FALSE(resampler.IsConfigured());
    }
    std::vector<std::uint8_t> out;
    const std::int16_t frame[2] = {1, 2};
    // A whole stereo frame is offered, so the refusal comes from the missing configuration and not
    // from empty input.
    EXPECT_FALSE(resampler.Convert(reinterpret_cast<const std::uint8_t*>(frame), 1, out));
}

TEST(AudioResamplerTest, PassesTheDeviceFormatThroughUnchanged) {
    AudioResampler resampler;
    ASSERT_TRUE(resampler.Configure({2, 48000}, {2, 48000}));
    const auto out = Convert(resampler, {1234, -4321}, 480);
    // 480 stereo frames must give all 960 values at once: with equal rates nothing may be held
    // back, and the values must match exactly.
    ASSERT_EQ(out.size(), 960u);
    for (std::size_t i = 0; i < out.size(); i += 2) {
        ASSERT_EQ(out[i], 1234);
        ASSERT_EQ(out[i + 1], -4321);
    }
}

TEST(AudioResamplerTest, MixesChannelsDownAndUp) {
    struct Case {
        const char* what;
        SoundFormat in;
        std::vector<std::int16_t> frame;
        bool left;   // sound on the left
        bool right;  // and on the right
    };
    const std::vector<Case> cases = {
        {"5.1 centre", {6, 48000}, {0, 0, 8000, 0, 0, 0}, true, true},
        {"5.1 front left", {6, 48000}, {8000, 0, 0, 0, 0, 0}, true, false},
        {"5.1 surround right", {6, 48000}, {0, 0, 0, 0, 0, 8000}, false, true},
        {"mono", {1, 48000}, {8000}, true, true},
    };
    for (const Case& c : cases) {
        AudioResampler resampler;
        ASSERT_TRUE(resampler.Configure(c.in, {2, 48000})) << c.what;
        const auto out = Convert(resampler, c.frame, 480);
        ASSERT_EQ(out.size(), 960u) << c.what;
        // Index 500 is the left value of frame 250, about the middle of the 480 frames and so
        // clear of both ends.
        const std::int16_t left = out[500];
        const std::int16_t right = out[501];
        // Just the presence of sound is checked, since the level depends on the mixing weights.
        EXPECT_EQ(left > 0, c.left) << c.what << " " << left;
        EXPECT_EQ(right > 0, c.right) << c.what << " " << right;
        if (c.left && c.right) {
            EXPECT_EQ(left, right) << c.what;
        }
    }
}

TEST(AudioResamplerTest, ConvertsTheRateAndReportsWhatItHoldsBack) {
    AudioResampler resampler;
    ASSERT_TRUE(resampler.Configure({2, 44100}, {2, 48000}));
    // 44100 frames make 38 pieces of 1152 and a last one of 324. The same resampler takes them
    // all, so what it holds back from one piece comes out with a later one.
    std::size_t frames = 0;
    // One second in pieces of 1152 frames (and the rest).
    for (std::size_t done = 0; done < 44100; done += 1152)
        frames +=
            Convert(resampler, {1000, 1000}, std::min<std::size_t>(1152, 44100 - done)).size() / 2;
    const auto held = resampler.Delay();
    EXPECT_GE(held, 0);
    EXPECT_LT(held, 10 * kUnitsPerMillisecond);
    // What came out plus what is held back is one second at the new rate.
    const auto heldFrames = static_cast<std::size_t>(held * 48000 / kUnitsPerSecond);
    // A delay under 10 ms is fewer than 480 frames at 48000. The tolerance of five frames absorbs
    // rounding, including the truncating division above.
    EXPECT_NEAR(static_cast<double>(frames + heldFrames), 48000.0, 5.0);
    // Reset drops the held sound but keeps the configured formats, so conversion can go on without
    // another Configure.
    resampler.Reset();
    EXPECT_EQ(resampler.Delay(), 0);
    EXPECT_EQ(resampler.Input(), (SoundFormat{2, 44100}));
}

TEST(AudioGainTest, MapsHundredthsOfADecibelToALinearGain) {
    struct Case {
        std::int32_t volume;
        double gain;
    };
    // The gain is 10^(volume / 2000), so -2000 is -20 dB and gives 0.1. The bottom value leaves
    // the curve: -10000 would give 1e-5 but has to be full silence.
    const std::vector<Case> cases = {
        {0, 1.0},           {-2000, 0.1},          {-600, 0.501187},
        {-4500, 0.0056234}, {-9999, 1.0011520e-5}, {-10000, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(VolumeToGain(c.volume), c.gain, c.gain * 1e-4 + 1e-12) << c.volume;
    // The two ends must be exact, not merely near.
    EXPECT_EQ(VolumeToGain(-10000), 0.0);
    EXPECT_EQ(VolumeToGain(0), 1.0);
}

TEST(AudioGainTest, ScalesSamples) {
    std::vector<std::int16_t> samples = {32767, -32768, 1000, -1000, 0};
    ApplyGain(samples.data(), samples.size(), 1.0);
    EXPECT_EQ(samples, (std::vector<std::int16_t>{32767, -32768, 1000, -1000, 0}));
    // Results round to the nearest value: 3276.7 becomes 3277 and -3276.8 becomes -3277. The gain
    // works in place, so each step here starts from the previous result.
    ApplyGain(samples.data(), samples.size(), 0.1);
    EXPECT_EQ(samples, (std::vector<std::int16_t>{3277, -3277, 100, -100, 0}));
    ApplyGain(samples.data(), samples.size(), 0.0);
    EXPECT_EQ(samples, (std::vector<std::int16_t>(5, 0)));
}

}  // namespace
}  // namespace velvica::player::graph
