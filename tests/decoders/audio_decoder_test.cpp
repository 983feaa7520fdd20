// The audio decoders on the fixture streams: MPEG audio and AC-3 through the audio decoder,
// AAC in LATM through the AAC decoder component created by class identifier from the
// program's manifest. Rate, channels, the count of decoded samples, and times that run on
// without gaps.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/com/activation.h"
#include "platform/com/component_paths.h"
#include "platform/media/format_blocks.h"
#include "platform/media/media_guids.h"
#include "player/graph/decoders/audio_decoder.h"
#include "player/graph/graph_interfaces.h"
#include "tests/decoders/decoder_harness.h"

namespace velvica::testing {
namespace {

using player::graph::CAudioDecoder;
using player::graph::CLSID_AacDecoder;

// One stream and what its decoder must put out. `samplesPerFrame` counts samples per channel, so
// it does not grow with `channels`.
struct AudioCase {
    const char* fixture;
    std::uint16_t pid;
    bool aac;
    int frames;  // as ffprobe counts them
    int samplesPerFrame;
    std::uint32_t rate;
    std::uint16_t channels;
};

// GoogleTest finds this by its name and argument type, and shows the text for a failing case in
// place of the raw bytes.
void PrintTo(const AudioCase& c, std::ostream* os) {
    *os << c.fixture << " PID " << c.pid;
}

std::string ProgramFolder() {
    const char* bin = std::getenv("VELVICA_BIN_DIR");
    return bin != nullptr && *bin != '\0' ? bin : VELVICA_BUILD_BIN_DIR;
}

// The AAC decoder is created by class identifier, so the manifest path has to be set before
// CoCreateInstance. If creation fails the pointer stays null, which the test's ASSERT_TRUE
// reports.
ComPtr<IBaseFilter> MakeDecoder(bool aac) {
    ComPtr<IBaseFilter> decoder;
    if (!aac) {
        decoder = ComPtr<IBaseFilter>(new CAudioDecoder);
        return decoder;
    }
    com::SetManifestPath(ProgramFolder() + "/velvica.manifest");
    CoCreateInstance(CLSID_AacDecoder, nullptr, CLSCTX_INPROC_SERVER, &decoder);
    return decoder;
}

// Falls back to a zeroed block when the type holds no WAVEFORMATEX, so the checks on its fields
// fail as plain mismatches and no null is dereferenced.
const WAVEFORMATEX& WaveOf(const CMediaType& type) {
    static const WAVEFORMATEX kNone{};
    const WAVEFORMATEX* wave = type.FormatAs<WAVEFORMATEX>();
    return wave != nullptr ? *wave : kNone;
}

class AudioDecoderTest : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AudioDecoderTest, DecodesEveryFrameAsPcmWithContinuousTimes) {
    const AudioCase& c = GetParam();
    const CapturedStream& stream = CaptureStream(c.fixture, c.pid, false);
    ASSERT_FALSE(stream.samples.empty());
    ComPtr<IBaseFilter> decoder = MakeDecoder(c.aac);
    ASSERT_TRUE(decoder);
    CLSID clsid{};
    decoder->GetClassID(&clsid);
    EXPECT_EQ(clsid, c.aac ? CLSID_AacDecoder : player::graph::CLSID_AudioDecoder);

    const DecodeResult result = FeedThrough(*decoder, stream);
    ASSERT_EQ(result.connectInput, S_OK);
    ASSERT_EQ(result.connectOutput, S_OK);
    EXPECT_EQ(result.endOfStream, 1);
    ASSERT_FALSE(result.samples.empty());

    // A decoder may announce its format on the first sample. That type then replaces the one
    // agreed when the output connected.
    const CMediaType& type =
        result.samples.front().hasType ? result.samples.front().type : result.outputType;
    EXPECT_EQ(type.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_PCM);
    EXPECT_EQ(type.formattype, FORMAT_WaveFormatEx);
    const WAVEFORMATEX& wave = WaveOf(type);
    EXPECT_EQ(wave.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wave.nSamplesPerSec, c.rate);
    EXPECT_EQ(wave.nChannels, c.channels);
    EXPECT_EQ(wave.wBitsPerSample, 16);
    // 16-bit samples take two bytes per channel: a block of 4 bytes for stereo, 12 for six
    // channels.
    EXPECT_EQ(wave.nBlockAlign, c.channels * 2);
    EXPECT_EQ(wave.nAvgBytesPerSec, c.rate * c.channels * 2);
    EXPECT_EQ(WaveOf(result.finalOutputType).nSamplesPerSec, c.rate);

    EXPECT_TRUE(result.samples.front().discontinuity);
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < result.samples.size(); ++i) {
        const StreamSample& sound = result.samples[i];
        const std::int64_t size = sound.size;
        EXPECT_EQ(size % (c.channels * 2), 0) << "sample " << i;
        bytes += size;
        ASSERT_TRUE(sound.hasTime) << "sample " << i;
        const std::int64_t frames = size / (c.channels * 2);
        // Times are in units of 100 ns: 1152 samples at 48000 Hz last 240000. At 44100 Hz the
        // division cuts 261224.49 to 261224, hence the tolerance of 1.
        EXPECT_NEAR(sound.stop - sound.start, frames * 10000000 / c.rate, 1) << "sample " << i;
        if (i > 0) {
            // Only the first sample may carry a type or a discontinuity. A later one would mean
            // that the decoder restarted or changed format within a steady stream.
            EXPECT_FALSE(sound.hasType) << "sample " << i;
            EXPECT_FALSE(sound.discontinuity) << "sample " << i;
            // Each one starts where the one before ended, give or take the rounding of the
            // stream's 90 kHz time stamps.
            EXPECT_NEAR(sound.start, result.samples[i - 1].stop, 200) << "sample " << i;
        }
    }
    // The sum comes from the recorded sizes, because FeedThrough keeps no payloads here. For the
    // first case it must be 84 * 1152 = 96768 samples per channel, so a frame lost at the start or
    // not drained at the end shows up.
    EXPECT_EQ(bytes / (c.channels * 2), static_cast<std::int64_t>(c.frames) * c.samplesPerFrame);
}

// Between them the cases cover both ways of creating a decoder, two sample rates, and stereo and
// six-channel output.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, AudioDecoderTest,
    ::testing::Values(AudioCase{"mpeg2_sd_4x3.ts", 0x101, false, 84, 1152, 48000, 2},
                      AudioCase{"mpeg1_sif.ts", 0x101, false, 39, 1152, 44100, 2},
                      AudioCase{"mpeg2_sd_16x9_ac3.ts", 0x102, false, 32, 1536, 48000, 2},
                      AudioCase{"h264_sd_interlaced_ac3.ts", 0x101, false, 32, 1536, 48000, 6},
                      AudioCase{"h264_small.ts", 0x101, true, 95, 1024, 48000, 2}));

}  // namespace
}  // namespace velvica::testing
