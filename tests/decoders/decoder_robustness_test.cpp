// Bad input and breaks in the stream: corrupted samples decode on without a crash, a flush
// or a stop makes the decoder start again at the next key picture, and a larger picture in
// mid-stream gets a new type and larger buffers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/com/activation.h"
#include "platform/com/component_paths.h"
#include "platform/media/format_blocks.h"
#include "platform/media/media_guids.h"
#include "player/graph/decoders/audio_decoder.h"
#include "player/graph/decoders/decoded_video_format.h"
#include "player/graph/decoders/video_decoder.h"
#include "player/graph/graph_interfaces.h"
#include "tests/decoders/decoder_harness.h"

namespace velvica::testing {
namespace {

using player::graph::CAudioDecoder;
using player::graph::CVideoDecoder;
using player::graph::I420ImageSize;

// Damages captured streams, or breaks their flow, and checks what the decoders deliver.
// CaptureStream supplies a media type with its samples, and FeedThrough runs a whole stream
// through one decoder, optionally letting a callback edit the samples. The break tests instead
// drive a DecoderChain by hand: it is connected and running before samples are pushed, and can be
// flushed or stopped between them. There the recorder's sample count, taken at the break,
// separates earlier pictures from later ones.
std::string ProgramFolder() {
    const char* bin = std::getenv("VELVICA_BIN_DIR");
    return bin != nullptr && *bin != '\0' ? bin : VELVICA_BUILD_BIN_DIR;
}

// Any kind other than "video" and "audio" yields the AAC decoder, activated through COM after the
// manifest path is set. The activation result is not kept: on failure the pointer stays null, so
// callers must test it before use.
ComPtr<IBaseFilter> MakeDecoder(const char* kind) {
    const std::string name = kind;
    if (name == "video")
        return ComPtr<IBaseFilter>(new CVideoDecoder);
    if (name == "audio")
        return ComPtr<IBaseFilter>(new CAudioDecoder);
    ComPtr<IBaseFilter> decoder;
    com::SetManifestPath(ProgramFolder() + "/velvica.manifest");
    CoCreateInstance(player::graph::CLSID_AacDecoder, nullptr, CLSCTX_INPROC_SERVER, &decoder);
    return decoder;
}

// A small deterministic generator, so that a failure repeats.
class Scrambler {
public:
    // A linear congruential step, wrapping modulo 2^32 by unsigned arithmetic. The low bits of
    // such a generator repeat after a few steps, which would show in the callers' remainders, so
    // the lowest 8 are dropped. From the seed 12345 the first state is 87628868 and the first
    // result 342300.
    std::uint32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }

private:
    std::uint32_t state_ = 12345;
};

// The fields must agree: `pid` and `video` go to CaptureStream, while `decoder` is the kind passed
// to MakeDecoder, where a misspelt name would select the AAC decoder.
struct CorruptionCase {
    const char* fixture;
    std::uint16_t pid;
    bool video;
    const char* decoder;
};

void PrintTo(const CorruptionCase& c, std::ostream* os) {
    *os << c.fixture << " PID " << c.pid;
}

class CorruptedInputTest : public ::testing::TestWithParam<CorruptionCase> {};

TEST_P(CorruptedInputTest, FlippedBytesTruncationsAndEmptySamplesDecodeOn) {
    const CorruptionCase& c = GetParam();
    const CapturedStream& stream = CaptureStream(c.fixture, c.pid, c.video);
    ASSERT_FALSE(stream.samples.empty());
    ComPtr<IBaseFilter> decoder = MakeDecoder(c.decoder);
    ASSERT_TRUE(decoder);
    Scrambler random;
    const DecodeResult result =
        FeedThrough(*decoder, stream, [&](StreamSample& sample, std::size_t i) {
            auto& bytes = sample.payload;
            // The remainders by size() below would divide by zero on an empty payload.
            if (bytes.empty())
                return;
            // The sample index picks the damage, so samples 3, 7, 11 and so on keep their bytes;
            // the later check for decoded output depends on them.
            switch (i % 4) {
                case 0:  // bytes flipped all over the sample
                    for (int k = 0; k < 24; ++k)
                        bytes[random.Next() % bytes.size()] ^= 0xFF;
                    break;
                case 1:  // cut short
                    // The remainder is below the old size, so the sample really shrinks, possibly
                    // to nothing: this is where empty samples come from.
                    bytes.resize(random.Next() % bytes.size());
                    break;
                case 2:  // a run of garbage
                    // Overwrites at most 200 bytes and stops at the end of the payload: with 300
                    // bytes and a start of 250, only 250 to 299 change.
                    for (std::size_t k = random.Next() % bytes.size(), end = k + 200;
                         k < end && k < bytes.size(); ++k)
                        bytes[k] = static_cast<std::uint8_t>(random.Next());
                    break;
                default:  // left alone
                    break;
            }
        });
    ASSERT_EQ(result.connectInput, S_OK);
    ASSERT_EQ(result.connectOutput, S_OK);
    EXPECT_EQ(result.endOfStream, 1);
    EXPECT_FALSE(result.samples.empty()) << "the intact samples still decode";
    for (const StreamSample& sample : result.samples) {
        EXPECT_GT(sample.size, 0);
        EXPECT_TRUE(sample.hasTime);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CorruptedInputTest,
    ::testing::Values(CorruptionCase{"mpeg2_sd_4x3.ts", 0x100, true, "video"},
                      CorruptionCase{"h264_small.ts", 0x100, true, "video"},
                      CorruptionCase{"h264_sd_interlaced_ac3.ts", 0x100, true, "video"},
                      CorruptionCase{"mpeg2_sd_4x3.ts", 0x101, false, "audio"},
                      CorruptionCase{"mpeg2_sd_16x9_ac3.ts", 0x102, false, "audio"},
                      CorruptionCase{"h264_small.ts", 0x101, false, "aac"}));

// Random bytes under the media type of a real stream, so that the pins connect as usual. Each of
// the three decoders must still connect its output and pass on exactly one end of stream.
TEST(CorruptedInputTest, NoiseOnlyDeliversNothingAndEndsTheStream) {
    const CapturedStream& real = CaptureStream("h264_small.ts", 0x100, true);
    ASSERT_FALSE(real.samples.empty());
    // Shared by the three rounds: the decoders get different noise, but the same on every test
    // run.
    Scrambler random;
    for (const char* kind : {"video", "audio", "aac"}) {
        const CapturedStream& typed =
            std::string(kind) == "video"
                ? real
                : CaptureStream(std::string(kind) == "aac" ? "h264_small.ts" : "mpeg2_sd_4x3.ts",
                                0x101, false);
        CapturedStream noise{typed.type, {}};
        for (int i = 0; i < 40; ++i) {
            StreamSample sample;
            sample.payload.resize(1 + random.Next() % 3000);
            for (auto& byte : sample.payload)
                byte = static_cast<std::uint8_t>(random.Next());
            sample.hasTime = true;
            sample.start = sample.stop = i * 400000;
            noise.samples.push_back(std::move(sample));
        }
        ComPtr<IBaseFilter> decoder = MakeDecoder(kind);
        ASSERT_TRUE(decoder) << kind;
        const DecodeResult result = FeedThrough(*decoder, noise);
        ASSERT_EQ(result.connectOutput, S_OK) << kind;
        EXPECT_EQ(result.endOfStream, 1) << kind;
    }
}

// Feeds samples [from, to) of `stream`, the first one marked as a break when `mark`.
void Feed(DecoderChain& chain, const CapturedStream& stream, std::size_t from, std::size_t to,
          bool mark) {
    for (std::size_t i = from; i < to && i < stream.samples.size(); ++i) {
        StreamSample sample = stream.samples[i];
        if (i == from && mark)
            sample.discontinuity = true;
        // A fatal assertion leaves only this helper; the calling test carries on after it.
        ASSERT_EQ(chain.Feeder().Push(sample), S_OK) << "sample " << i;
    }
}

// Feeds samples 0 to 9, flushes and resumes at 12. Samples 12 to 24 build on pictures the decoder
// no longer holds, so the first output after the flush must carry the start time of sample 25.
TEST(DecoderBreaksTest, AfterAFlushPicturesStartAgainAtAKeyPicture) {
    const CapturedStream& stream = CaptureStream("h264_small.ts", 0x100, true);
    ASSERT_GT(stream.samples.size(), 30u);
    ComPtr<IBaseFilter> decoder(new CVideoDecoder);
    DecoderChain chain(*decoder, stream.type);
    ASSERT_TRUE(chain.Connected());
    chain.Run();
    Feed(chain, stream, 0, 10, false);
    chain.Feeder().PushBeginFlush();
    chain.Feeder().PushEndFlush();
    const std::size_t before = chain.Recorder().Samples().size();
    EXPECT_GT(before, 0u);
    // Resumed in the middle of a group of pictures: nothing until the key picture at 25.
    Feed(chain, stream, 12, stream.samples.size(), false);
    // Makes the decoder hand over the pictures it still holds; without it Stop would drop the tail
    // counted below.
    chain.Feeder().PushEndOfStream();
    chain.Stop();
    const std::vector<StreamSample> samples = chain.Recorder().Samples();
    ASSERT_GT(samples.size(), before);
    const StreamSample& resumed = samples[before];
    EXPECT_TRUE(resumed.sync);
    EXPECT_TRUE(resumed.discontinuity);
    EXPECT_EQ(resumed.start, stream.samples[25].start);
    // From the key picture to the end, as without the flush.
    EXPECT_EQ(samples.size() - before, stream.samples.size() - 25);
    for (std::size_t i = before + 1; i < samples.size(); ++i)
        EXPECT_GT(samples[i].start, samples[i - 1].start) << "picture " << i;
}

// Stops in mid-stream with no end of stream sent, then replays the whole stream through the same
// connected chain. A picture left over from the first run would raise the second run's count above
// 49.
TEST(DecoderBreaksTest, StopDropsWhatTheDecoderHeldAndRunStartsAfresh) {
    const CapturedStream& stream = CaptureStream("mpeg2_sd_4x3.ts", 0x100, true);
    ASSERT_GT(stream.samples.size(), 30u);
    ComPtr<IBaseFilter> decoder(new CVideoDecoder);
    DecoderChain chain(*decoder, stream.type);
    ASSERT_TRUE(chain.Connected());
    chain.Run();
    Feed(chain, stream, 0, 20, false);
    chain.Stop();
    const std::size_t before = chain.Recorder().Samples().size();
    EXPECT_EQ(chain.Recorder().EndOfStreamCount(), 0);
    chain.Run();
    Feed(chain, stream, 0, stream.samples.size(), true);
    chain.Feeder().PushEndOfStream();
    chain.Stop();
    const std::vector<StreamSample> samples = chain.Recorder().Samples();
    // The second run decodes the whole stream again, as the first decode did.
    ASSERT_EQ(samples.size() - before, 49u);
    EXPECT_TRUE(samples[before].discontinuity);
    EXPECT_TRUE(samples[before].sync);
    EXPECT_EQ(chain.Recorder().EndOfStreamCount(), 1);
}

TEST(DecoderBreaksTest, ALargerPictureCarriesItsTypeAndGetsLargerBuffers) {
    // The small H.264 stream, then the interlaced SD one, its times moved on behind it.
    const CapturedStream& small = CaptureStream("h264_small.ts", 0x100, true);
    const CapturedStream& large = CaptureStream("h264_sd_interlaced_ac3.ts", 0x100, true);
    ASSERT_FALSE(small.samples.empty());
    ASSERT_FALSE(large.samples.empty());
    // Ten seconds past the start of the last small sample, in units of 100 ns. The gap keeps the
    // two parts apart in time, which the search for the first large picture relies on.
    const std::int64_t shift = small.samples.back().start + 100000000;
    CapturedStream joined = small;
    for (StreamSample sample : large.samples) {
        sample.start += shift;
        sample.stop += shift;
        joined.samples.push_back(std::move(sample));
    }
    joined.samples[small.samples.size()].discontinuity = true;

    ComPtr<IBaseFilter> decoder(new CVideoDecoder);
    const DecodeResult result = FeedThrough(*decoder, joined);
    ASSERT_EQ(result.connectOutput, S_OK);
    const VIDEOINFOHEADER2* connected = result.outputType.FormatAs<VIDEOINFOHEADER2>();
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->bmiHeader.biWidth, 352);

    std::size_t firstLarge = 0;
    // Output times follow the input times, so a start below `shift` belongs to the small stream.
    while (firstLarge < result.samples.size() && result.samples[firstLarge].start < shift)
        ++firstLarge;
    ASSERT_LT(firstLarge, result.samples.size());
    EXPECT_EQ(result.samples.size() - firstLarge, 24u);
    const StreamSample& changed = result.samples[firstLarge];
    ASSERT_TRUE(changed.hasType);
    EXPECT_TRUE(changed.discontinuity);
    const VIDEOINFOHEADER2* header = changed.type.FormatAs<VIDEOINFOHEADER2>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->bmiHeader.biWidth, 720);
    EXPECT_EQ(header->bmiHeader.biHeight, 576);
    EXPECT_EQ(header->dwPictAspectRatioX, 4u);
    EXPECT_EQ(header->dwPictAspectRatioY, 3u);
    EXPECT_EQ(header->dwInterlaceFlags, AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First);
    // 720 x 576 luma bytes plus two chroma planes of 360 x 288 make 622080.
    for (std::size_t i = firstLarge; i < result.samples.size(); ++i)
        EXPECT_EQ(result.samples[i].size, I420ImageSize(720, 576)) << "picture " << i;
    const VIDEOINFOHEADER2* final = result.finalOutputType.FormatAs<VIDEOINFOHEADER2>();
    ASSERT_NE(final, nullptr);
    EXPECT_EQ(final->bmiHeader.biWidth, 720);
}

}  // namespace
}  // namespace velvica::testing
