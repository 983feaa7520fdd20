// The decoders behind the real source filter, on its streaming threads: every picture and
// every sound frame reaches the renderers' stand-ins, and the end of the stream the source
// sends when it stops is passed on after the decoders drained.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/com/activation.h"
#include "platform/com/component_paths.h"
#include "platform/media/format_blocks.h"
#include "player/graph/decoders/audio_decoder.h"
#include "player/graph/decoders/video_decoder.h"
#include "player/graph/graph_interfaces.h"
#include "tests/decoders/decoder_harness.h"

namespace velvica::testing {
namespace {

using player::graph::CAudioDecoder;
using player::graph::CVideoDecoder;

ComPtr<IBaseFilter> MakeAacDecoder() {
    const char* bin = std::getenv("VELVICA_BIN_DIR");
    com::SetManifestPath(std::string(bin != nullptr && *bin != '\0' ? bin : VELVICA_BUILD_BIN_DIR) +
                         "/velvica.manifest");
    ComPtr<IBaseFilter> decoder;
    CoCreateInstance(player::graph::CLSID_AacDecoder, nullptr, CLSCTX_INPROC_SERVER, &decoder);
    return decoder;
}

std::int64_t SoundFrames(const std::vector<StreamSample>& samples, int channels) {
    std::int64_t bytes = 0;
    for (const StreamSample& sample : samples)
        bytes += sample.size;
    return bytes / (channels * 2);
}

// Waits until neither recorder got a sample for a while: the decoders have caught up with the
// source. (A source stopped while its thread is inside a decoder's Receive ends its stream
// without an end-of-stream.)
void WaitUntilQuiet(const CSampleRecorder& a, const CSampleRecorder& b) {
    using std::chrono::steady_clock;
    const auto deadline = steady_clock::now() + std::chrono::seconds(10);
    std::size_t last = 0;
    auto since = steady_clock::now();
    while (steady_clock::now() < deadline &&
           steady_clock::now() - since < std::chrono::milliseconds(300)) {
        const std::size_t now = a.Samples().size() + b.Samples().size();
        if (now != last) {
            last = now;
            since = steady_clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

struct ChainCase {
    const char* fixture;
    bool aac;
    int pictures;  // delivered: all but the last of the stream
    // Decoded samples per channel. With video playing the source starts the sound at the
    // first picture: the audio packet before it is not delivered.
    int soundFrames;
    int channels;
};

void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.fixture;
}

class SourceChainTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(SourceChainTest, DecodesBothStreamsAndPassesTheEndOn) {
    const ChainCase& c = GetParam();
    SourceUnderTest source;
    ASSERT_TRUE(source.Open(c.fixture));
    source.SelectStreams(0x100, 0x101);
    ComPtr<IBaseFilter> video(new CVideoDecoder);
    ComPtr<IBaseFilter> audio = c.aac ? MakeAacDecoder() : ComPtr<IBaseFilter>(new CAudioDecoder);
    ASSERT_TRUE(audio);
    ComPtr<CSampleRecorder> pictures(new CSampleRecorder(false));
    ComPtr<CSampleRecorder> sound(new CSampleRecorder(false));
    ASSERT_EQ(source.Pin("Video")->Connect(PinOf(*video, "Input").Get(), nullptr), S_OK);
    ASSERT_EQ(PinOf(*video, "Output")->Connect(pictures->InputPin(), nullptr), S_OK);
    ASSERT_EQ(source.Pin("Audio")->Connect(PinOf(*audio, "Input").Get(), nullptr), S_OK);
    ASSERT_EQ(PinOf(*audio, "Output")->Connect(sound->InputPin(), nullptr), S_OK);

    // Renderers first, then the decoders, then the source; stopped the other way round.
    pictures->Run(0);
    sound->Run(0);
    video->Run(0);
    audio->Run(0);
    source.Play(4 | 8);
    EXPECT_TRUE(source.WaitUntilDelivered(true, true, 20000));
    WaitUntilQuiet(*pictures, *sound);
    source.Stop();
    video->Stop();
    audio->Stop();
    pictures->Stop();
    sound->Stop();

    EXPECT_EQ(static_cast<int>(pictures->Samples().size()), c.pictures);
    EXPECT_EQ(pictures->EndOfStreamCount(), 1);
    EXPECT_EQ(SoundFrames(sound->Samples(), c.channels), c.soundFrames);
    EXPECT_EQ(sound->EndOfStreamCount(), 1);

    for (IBaseFilter* filter : {video.Get(), audio.Get()}) {
        PinOf(*filter, "Input")->Disconnect();
        PinOf(*filter, "Output")->Disconnect();
    }
    source.Pin("Video")->Disconnect();
    source.Pin("Audio")->Disconnect();
    pictures->InputPin()->Disconnect();
    sound->InputPin()->Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SourceChainTest,
                         ::testing::Values(ChainCase{"h264_small.ts", true, 49, 73 * 1024, 2},
                                           ChainCase{"mpeg2_sd_4x3.ts", false, 49, 74 * 1152, 2},
                                           ChainCase{"h264_sd_interlaced_ac3.ts", false, 24,
                                                     31 * 1536, 6}));

}  // namespace
}  // namespace velvica::testing
