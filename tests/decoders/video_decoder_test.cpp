// The video decoder on the fixture streams: the output type (size, aspect, interlacing),
// one picture for every picture of the stream but the last, times that increase in the
// order the pictures come out, key pictures as sync points.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/media/format_blocks.h"
#include "platform/media/media_guids.h"
#include "player/graph/decoders/decoded_video_format.h"
#include "player/graph/decoders/video_decoder.h"
#include "tests/decoders/decoder_harness.h"

namespace velvica::testing {
namespace {

using player::graph::CVideoDecoder;
using player::graph::I420ImageSize;

// One stream and what its pictures must look like. The frame time is a REFERENCE_TIME, in units of
// 100 ns: 400000 is 40 ms, or 25 pictures a second, and 333666 is about 29.97 a second.
struct VideoCase {
    const char* fixture;
    int pictures;  // as ffprobe counts them
    std::int32_t width;
    std::int32_t height;
    std::uint32_t aspectX;
    std::uint32_t aspectY;
    std::uint32_t interlaceFlags;
    REFERENCE_TIME frameTime;
};

// GoogleTest finds this overload by argument-dependent lookup and names a failing case by its
// fixture; without it the struct would be printed as raw bytes.
void PrintTo(const VideoCase& c, std::ostream* os) {
    *os << c.fixture;
}

class VideoDecoderTest : public ::testing::TestWithParam<VideoCase> {};

// Gives an all-zero header when the type holds no VIDEOINFOHEADER2, so that a wrong format shows
// as failed width and height checks instead of a null dereference. The reference can point into
// the type's own format block, so the type has to outlive it.
const VIDEOINFOHEADER2& HeaderOf(const CMediaType& type) {
    static const VIDEOINFOHEADER2 kNone{};
    const VIDEOINFOHEADER2* header = type.FormatAs<VIDEOINFOHEADER2>();
    return header != nullptr ? *header : kNone;
}

TEST_P(VideoDecoderTest, DecodesEveryPictureWithItsFormatAndTime) {
    const VideoCase& c = GetParam();
    const CapturedStream& stream = CaptureStream(c.fixture, 0x100, true);
    ASSERT_FALSE(stream.samples.empty());
    ComPtr<IBaseFilter> decoder(new CVideoDecoder);
    const DecodeResult result = FeedThrough(*decoder, stream);
    ASSERT_EQ(result.connectInput, S_OK);
    ASSERT_EQ(result.connectOutput, S_OK);
    EXPECT_EQ(result.endOfStream, 1);

    // The expected count leaves out the last picture: a fixture of 50 pictures has to give 49
    // samples.
    EXPECT_EQ(static_cast<int>(result.samples.size()), c.pictures - 1);
    // Fatal, because front() below needs at least one picture.
    ASSERT_FALSE(result.samples.empty());

    // The format the pictures came in: the connection's, or the type the first one carried.
    const CMediaType& type =
        result.samples.front().hasType ? result.samples.front().type : result.outputType;
    EXPECT_EQ(type.majortype, MEDIATYPE_Video);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_IYUV);
    EXPECT_EQ(type.formattype, FORMAT_VideoInfo2);
    const VIDEOINFOHEADER2& header = HeaderOf(type);
    EXPECT_EQ(header.bmiHeader.biWidth, c.width);
    EXPECT_EQ(header.bmiHeader.biHeight, c.height);
    EXPECT_EQ(header.bmiHeader.biCompression, MakeFourCc("IYUV"));
    EXPECT_EQ(header.bmiHeader.biBitCount, 12);
    EXPECT_EQ(header.bmiHeader.biSizeImage,
              static_cast<std::uint32_t>(I420ImageSize(c.width, c.height)));
    EXPECT_EQ(header.dwPictAspectRatioX, c.aspectX);
    EXPECT_EQ(header.dwPictAspectRatioY, c.aspectY);
    EXPECT_EQ(header.dwInterlaceFlags, c.interlaceFlags);
    EXPECT_EQ(header.AvgTimePerFrame, c.frameTime);
    // The first picture's type may have replaced the connection's, so the type in force at the end
    // is compared as well.
    EXPECT_EQ(HeaderOf(result.finalOutputType).dwInterlaceFlags, c.interlaceFlags);
    EXPECT_EQ(HeaderOf(result.finalOutputType).bmiHeader.biWidth, c.width);

    // Only the first picture may announce a format.
    for (std::size_t i = 1; i < result.samples.size(); ++i)
        EXPECT_FALSE(result.samples[i].hasType) << "picture " << i;

    const StreamSample& first = result.samples.front();
    EXPECT_TRUE(first.sync);
    EXPECT_TRUE(first.discontinuity);
    int syncs = 0;
    for (std::size_t i = 0; i < result.samples.size(); ++i) {
        const StreamSample& picture = result.samples[i];
        EXPECT_EQ(picture.size, I420ImageSize(c.width, c.height)) << "picture " << i;
        // Fatal, since the start and stop compared next mean nothing on a picture without times.
        ASSERT_TRUE(picture.hasTime) << "picture " << i;
        EXPECT_EQ(picture.stop - picture.start, c.frameTime) << "picture " << i;
        if (i > 0) {
            // Strictly greater: two pictures with the same start time fail, as does a picture that
            // comes out in decoding order ahead of an earlier one.
            EXPECT_GT(picture.start, result.samples[i - 1].start) << "picture " << i;
            EXPECT_FALSE(picture.discontinuity) << "picture " << i;
        }
        syncs += picture.sync ? 1 : 0;
    }
    EXPECT_GE(syncs, 1);
    // A decoder that marks each picture as a sync point fails here. With 49 pictures the integer
    // division gives 24, so at most 23 may be marked.
    EXPECT_LT(syncs, static_cast<int>(result.samples.size()) / 2);
}

// The aspect is that of the whole picture, not of a pixel. The MPEG-1 case has square pixels, as
// 352:240 reduces to 22:15; the cropped one has 12:11 pixels, as 340:270 times 12:11 is 136:99.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, VideoDecoderTest,
    ::testing::Values(VideoCase{"mpeg2_sd_4x3.ts", 50, 720, 576, 4, 3, 0x05, 400000},
                      VideoCase{"mpeg2_sd_16x9_ac3.ts", 25, 720, 576, 16, 9, 0x05, 400000},
                      VideoCase{"h264_small.ts", 50, 352, 288, 16, 9, 0, 400000},
                      VideoCase{"h264_sd_interlaced_ac3.ts", 25, 720, 576, 4, 3, 0x05, 400000},
                      VideoCase{"mpeg1_sif.ts", 30, 352, 240, 22, 15, 0, 333666},
                      VideoCase{"h264_cropped.ts", 25, 340, 270, 136, 99, 0, 400000}));

// The first picture of the SMPTE bars: the planes in the order and place the output type
// says. Red (75 %) has a high V and a low U, blue a high U.
TEST(VideoDecoderPictureTest, PlanesHoldTheColourBarsInI420Order) {
    const CapturedStream& stream = CaptureStream("mpeg2_sd_4x3.ts", 0x100, true);
    ASSERT_FALSE(stream.samples.empty());
    ComPtr<IBaseFilter> decoder(new CVideoDecoder);
    const DecodeResult result = FeedThrough(*decoder, stream, {}, true);
    ASSERT_FALSE(result.samples.empty());
    const std::vector<std::uint8_t>& picture = result.samples.front().payload;
    constexpr int kWidth = 720;
    constexpr int kHeight = 576;
    // Fatal, because the plane pointers below rely on this size: 720 x 576 luma bytes and two
    // chroma planes of 360 x 288, 622080 in all.
    ASSERT_EQ(static_cast<int>(picture.size()), I420ImageSize(kWidth, kHeight));
    const std::uint8_t* y = picture.data();
    // The planes follow one another without row padding: U starts at byte 414720 and V at 518400.
    const std::uint8_t* u = y + kWidth * kHeight;
    const std::uint8_t* v = u + (kWidth / 2) * (kHeight / 2);
    // One chroma sample covers 2 x 2 pixels, so both coordinates are halved: x 572 in row 100
    // reads index 50 * 360 + 286 = 18286.
    const auto chroma = [&](const std::uint8_t* plane, int x, int row) {
        return static_cast<int>(plane[(row / 2) * (kWidth / 2) + x / 2]);
    };
    constexpr int kRow = 100;
    // The columns are bar centres, away from the edges that compression smears: bar 5 covers 520
    // to 623, so its middle is 572.
    constexpr int kRed = 572;   // bar 5 of 7, 104 pixels each
    constexpr int kBlue = 672;  // bar 6
    constexpr int kGrey = 52;   // bar 0
    // 75 % grey in limited range is 16 + 0.75 * 219, about 180, with neutral chroma at 128; the
    // tolerance of 6 leaves room for lossy coding.
    EXPECT_NEAR(y[kRow * kWidth + kGrey], 180, 6);
    EXPECT_NEAR(chroma(u, kGrey, kRow), 128, 6);
    EXPECT_NEAR(chroma(v, kGrey, kRow), 128, 6);
    // Red at 75 % has V near 212 and U near 100, and blue has U near 212, so swapped chroma planes
    // fail these checks.
    EXPECT_GT(chroma(v, kRed, kRow), 190);
    EXPECT_LT(chroma(u, kRed, kRow), 128);
    EXPECT_GT(chroma(u, kBlue, kRow), 190);
    EXPECT_LT(chroma(v, kBlue, kRow), 128);
}

}  // namespace
}  // namespace velvica::testing
