// Decoded pictures into packed I420: 4:2:0 copied with tight pitches (odd sizes too), other
// pixel formats converted.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "player/graph/decoders/av_handles.h"
#include "player/graph/decoders/decoded_video_format.h"
#include "player/graph/decoders/i420_writer.h"

namespace velvica::testing {
namespace {

using player::graph::FramePtr;
using player::graph::I420ImageSize;
using player::graph::I420Writer;

// A frame whose luma is 16 + 3x + 7y and whose chroma depends on the column only (U 60 + 4x,
// V 200 - 4x per chroma column), so that vertical chroma subsampling keeps it. `shift`
// scales the values for deeper formats.
FramePtr MakeFrame(AVPixelFormat format, int width, int height, int chromaWidth, int chromaHeight,
                   int bytesPerValue, int shift) {
    FramePtr frame(av_frame_alloc());
    // av_frame_get_buffer reads the format and size to lay out the planes, so they are set first.
    // It may pad the rows, so linesize can exceed the width, and the writer has to drop that
    // padding.
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    const auto put = [&](int plane, int x, int y, int value) {
        std::uint8_t* row =
            frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane];
        value <<= shift;
        if (bytesPerValue == 1) {
            row[x] = static_cast<std::uint8_t>(value);
        } else {
            // Low byte first, as the little-endian formats need: luma 110 shifted by 2 is 440,
            // stored as 0xB8, 0x01.
            row[2 * x] = static_cast<std::uint8_t>(value & 0xFF);
            row[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    };
    // The formula must stay within 255 for 8-bit formats; the largest case, 16 x 8, peaks at 16 +
    // 45 + 49 = 110.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            put(0, x, y, 16 + 3 * x + 7 * y);
    for (int y = 0; y < chromaHeight; ++y) {
        for (int x = 0; x < chromaWidth; ++x) {
            put(1, x, y, 60 + 4 * x);
            put(2, x, y, 200 - 4 * x);
        }
    }
    return frame;
}

// The chroma sizes and value layout are not derived from `format`, so a new case must state them
// to match it, or MakeFrame fills the planes wrongly.
struct WriterCase {
    const char* name;
    AVPixelFormat format;
    int width;
    int height;
    int chromaWidth;
    int chromaHeight;
    int bytesPerValue;
    int shift;
    int tolerance;  // 0: copied exactly
};

void PrintTo(const WriterCase& c, std::ostream* os) {
    *os << c.name;
}

class I420WriterTest : public ::testing::TestWithParam<WriterCase> {};

TEST_P(I420WriterTest, WritesPackedPlanes) {
    const WriterCase& c = GetParam();
    FramePtr frame = MakeFrame(c.format, c.width, c.height, c.chromaWidth, c.chromaHeight,
                               c.bytesPerValue, c.shift);
    ASSERT_TRUE(frame);
    const int size = I420ImageSize(c.width, c.height);
    // A guard byte past the picture shows that nothing is written beyond it.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size) + 1, 0xEE);
    I420Writer writer;
    ASSERT_TRUE(writer.Write(*frame, buffer.data()));
    EXPECT_EQ(buffer.back(), 0xEE);

    // Chroma sizes round up, so odd pictures keep their last column and row. For 7 x 5 that gives
    // 4 x 3: U starts at 35, V at 47, and the picture ends at 59.
    const int cw = (c.width + 1) / 2;
    const int ch = (c.height + 1) / 2;
    const std::uint8_t* y = buffer.data();
    const std::uint8_t* u = y + c.width * c.height;
    const std::uint8_t* v = u + cw * ch;
    for (int row = 0; row < c.height; ++row)
        for (int x = 0; x < c.width; ++x)
            EXPECT_NEAR(y[row * c.width + x], 16 + 3 * x + 7 * row, c.tolerance)
                << "Y at " << x << "," << row;
    for (int row = 0; row < ch; ++row) {
        for (int x = 0; x < cw; ++x) {
            // 4:4:4 sources are subsampled horizontally: two columns average.
            const int source = c.chromaWidth == c.width ? 2 * x : x;
            const int next = c.chromaWidth == c.width ? std::min(2 * x + 1, c.width - 1) : x;
            const double expectU = (60 + 4 * source + 60 + 4 * next) / 2.0;
            const double expectV = (200 - 4 * source + 200 - 4 * next) / 2.0;
            // Chroma gets 2 more than luma, even where luma must match exactly. Neighbouring
            // columns differ by 4 and the widest tolerance here is 3, so a plane shifted by one
            // column still fails.
            EXPECT_NEAR(u[row * cw + x], expectU, c.tolerance + 2) << "U at " << x << "," << row;
            EXPECT_NEAR(v[row * cw + x], expectV, c.tolerance + 2) << "V at " << x << "," << row;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, I420WriterTest,
    ::testing::Values(WriterCase{"Yuv420pOddSize", AV_PIX_FMT_YUV420P, 7, 5, 4, 3, 1, 0, 0},
                      WriterCase{"Yuvj420p", AV_PIX_FMT_YUVJ420P, 16, 8, 8, 4, 1, 0, 0},
                      WriterCase{"Yuv422p", AV_PIX_FMT_YUV422P, 16, 8, 8, 8, 1, 0, 1},
                      WriterCase{"Yuv420p10", AV_PIX_FMT_YUV420P10LE, 16, 8, 8, 4, 2, 2, 1}));

// The frame has no plane buffers, so the writer must refuse before reading pixels. The second call
// restores a valid format and sets the width to zero, so that the size alone is the reason.
TEST(I420WriterTest, RefusesFramesItCannotConvert) {
    FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_NONE;
    frame->width = 16;
    frame->height = 16;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(I420ImageSize(16, 16)));
    I420Writer writer;
    EXPECT_FALSE(writer.Write(*frame, buffer.data()));
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 0;
    EXPECT_FALSE(writer.Write(*frame, buffer.data()));
}

}  // namespace
}  // namespace velvica::testing
