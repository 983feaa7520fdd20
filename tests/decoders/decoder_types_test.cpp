// Which input types each decoder takes, and the connection rules of its pins.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/com/activation.h"
#include "platform/com/component_paths.h"
#include "platform/media/format_blocks.h"
#include "platform/media/media_guids.h"
#include "player/graph/decoders/audio_decoder.h"
#include "player/graph/decoders/video_decoder.h"
#include "player/graph/graph_interfaces.h"
#include "tests/decoders/decoder_harness.h"

namespace velvica::testing {
namespace {

using player::graph::CAudioDecoder;
using player::graph::CVideoDecoder;

// Asks the decoders' pins what they accept and offer, without pushing a single sample. The
// parameterized test builds a decoder by kind and queries its input pin with a bare type. The pin
// tests construct the decoders directly; two of them give a DecoderChain a handmade input type and
// read the output type back from the recorder, so what they check can come only from the input's
// format block.
enum class Kind { kVideo, kAudio, kAac };

// The AAC decoder comes from COM activation, with the manifest looked up in the folder named by
// the environment variable if that is set and not empty. A failed activation shows only as a null
// result.
ComPtr<IBaseFilter> MakeDecoder(Kind kind) {
    if (kind == Kind::kVideo)
        return ComPtr<IBaseFilter>(new CVideoDecoder);
    if (kind == Kind::kAudio)
        return ComPtr<IBaseFilter>(new CAudioDecoder);
    const char* bin = std::getenv("VELVICA_BIN_DIR");
    com::SetManifestPath(std::string(bin != nullptr && *bin != '\0' ? bin : VELVICA_BUILD_BIN_DIR) +
                         "/velvica.manifest");
    ComPtr<IBaseFilter> decoder;
    CoCreateInstance(player::graph::CLSID_AacDecoder, nullptr, CLSCTX_INPROC_SERVER, &decoder);
    return decoder;
}

struct TypeCase {
    const char* name;
    Kind kind;
    GUID major;
    GUID subtype;
    bool accepted;
};

void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.name;
}

class DecoderTypesTest : public ::testing::TestWithParam<TypeCase> {};

// Only the major type and subtype are filled in, so the pin has to decide without a format block.
// A refusal must be exactly S_FALSE; an error code would fail the test.
TEST_P(DecoderTypesTest, InputTakesItsOwnSubtypesOnly) {
    const TypeCase& c = GetParam();
    ComPtr<IBaseFilter> decoder = MakeDecoder(c.kind);
    ASSERT_TRUE(decoder);
    ComPtr<IPin> input = PinOf(*decoder, "Input");
    ASSERT_TRUE(input);
    CMediaType type;
    type.majortype = c.major;
    type.subtype = c.subtype;
    EXPECT_EQ(input->QueryAccept(&type), c.accepted ? S_OK : S_FALSE);
}

// VideoAudioMajor and AacVideoMajor pair a subtype the decoder takes with the wrong major type, so
// a pin that looked at the subtype alone would fail.
INSTANTIATE_TEST_SUITE_P(
    Subtypes, DecoderTypesTest,
    ::testing::Values(
        TypeCase{"VideoMpeg2", Kind::kVideo, MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, true},
        TypeCase{"VideoMpeg1", Kind::kVideo, MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Video, true},
        TypeCase{"VideoH264", Kind::kVideo, MEDIATYPE_Video, MEDIASUBTYPE_H264, true},
        TypeCase{"VideoAvc1", Kind::kVideo, MEDIATYPE_Video, MEDIASUBTYPE_AVC1, true},
        TypeCase{"VideoArgb", Kind::kVideo, MEDIATYPE_Video, MEDIASUBTYPE_ARGB32, false},
        TypeCase{"VideoAudioMajor", Kind::kVideo, MEDIATYPE_Audio, MEDIASUBTYPE_H264, false},
        TypeCase{"AudioPayload", Kind::kAudio, MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload,
                 true},
        TypeCase{"AudioMpeg1", Kind::kAudio, MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio, true},
        TypeCase{"AudioMpeg2", Kind::kAudio, MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO, true},
        TypeCase{"AudioAc3", Kind::kAudio, MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, true},
        TypeCase{"AudioLatm", Kind::kAudio, MEDIATYPE_Audio, MEDIASUBTYPE_LATM_AAC, false},
        TypeCase{"AudioPcm", Kind::kAudio, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, false},
        TypeCase{"AacLatm", Kind::kAac, MEDIATYPE_Audio, MEDIASUBTYPE_LATM_AAC, true},
        TypeCase{"AacMpeg2", Kind::kAac, MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO, false},
        TypeCase{"AacVideoMajor", Kind::kAac, MEDIATYPE_Video, MEDIASUBTYPE_LATM_AAC, false}));

TEST(DecoderPinsTest, OutputConnectsOnlyAfterTheInput) {
    ComPtr<IBaseFilter> decoder(new CVideoDecoder);
    ComPtr<CSampleRecorder> recorder(new CSampleRecorder);
    ComPtr<IPin> output = PinOf(*decoder, "Output");
    ASSERT_TRUE(output);
    EXPECT_TRUE(FAILED(output->Connect(recorder->InputPin(), nullptr)));
    CMediaType offered;
    // VFW_S_NO_MORE_ITEMS is a success code, so it is compared by value; a FAILED test would miss
    // it.
    EXPECT_EQ(output->EnumMediaType(0, &offered), VFW_S_NO_MORE_ITEMS);
}

TEST(DecoderPinsTest, OutputOffersI420OfThePromisedSizeBeforeAnyPicture) {
    // An MPEG-2 type with a 704 x 480 16:9 interlaced format block: the output offers that,
    // in the decoded format.
    CMediaType type;
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_MPEG2_VIDEO;
    // The reference points into the type's own format block, so the assignments below change
    // `type` itself.
    MPEG2VIDEOINFO& info = type.AllocFormat<MPEG2VIDEOINFO>(FORMAT_MPEG2Video);
    info.hdr.bmiHeader.biWidth = 704;
    info.hdr.bmiHeader.biHeight = 480;
    info.hdr.dwPictAspectRatioX = 16;
    info.hdr.dwPictAspectRatioY = 9;
    // Holds the bits 0x01 and 0x04, which are the two flags expected from the output, and others
    // besides (0xA0) that must not be carried over.
    info.hdr.dwInterlaceFlags = 0xA5;
    info.hdr.AvgTimePerFrame = 333667;
    ComPtr<IBaseFilter> decoder(new CVideoDecoder);
    DecoderChain chain(*decoder, type);
    ASSERT_TRUE(chain.Connected());
    const CMediaType output = chain.Recorder().ConnectedType();
    EXPECT_EQ(output.subtype, MEDIASUBTYPE_IYUV);
    const VIDEOINFOHEADER2* header = output.FormatAs<VIDEOINFOHEADER2>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->bmiHeader.biWidth, 704);
    EXPECT_EQ(header->bmiHeader.biHeight, 480);
    EXPECT_EQ(header->dwPictAspectRatioX, 16u);
    EXPECT_EQ(header->dwPictAspectRatioY, 9u);
    EXPECT_EQ(header->dwInterlaceFlags, AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First);
    EXPECT_EQ(header->AvgTimePerFrame, 333667);
    // One luma byte per pixel plus two quarter-size chroma planes: 337920 x 3 / 2 = 506880 bytes.
    EXPECT_EQ(header->bmiHeader.biSizeImage, 704u * 480u * 3u / 2u);
    // Both ends of the connection must report the same type.
    EXPECT_EQ(chain.OutputConnectionType(), output);
}

TEST(DecoderPinsTest, AudioOutputOffersPcmOfThePromisedFormat) {
    CMediaType type;
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_DOLBY_AC3;
    WAVEFORMATEX& wave = type.AllocFormat<WAVEFORMATEX>(FORMAT_WaveFormatEx, kAudioFormatBlockSize);
    wave.nChannels = 6;
    wave.nSamplesPerSec = 44100;
    ComPtr<IBaseFilter> decoder(new CAudioDecoder);
    DecoderChain chain(*decoder, type);
    ASSERT_TRUE(chain.Connected());
    const CMediaType output = chain.Recorder().ConnectedType();
    EXPECT_EQ(output.subtype, MEDIASUBTYPE_PCM);
    const WAVEFORMATEX* pcm = output.FormatAs<WAVEFORMATEX>();
    ASSERT_NE(pcm, nullptr);
    EXPECT_EQ(pcm->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(pcm->nChannels, 6);
    EXPECT_EQ(pcm->nSamplesPerSec, 44100u);
    // Six channels of 2 bytes each make 12 bytes per block, and 44100 blocks a second make 529200
    // bytes.
    EXPECT_EQ(pcm->nBlockAlign, 12);
    EXPECT_EQ(pcm->nAvgBytesPerSec, 44100u * 12u);
}

}  // namespace
}  // namespace velvica::testing
