// The binary layouts of the format blocks decoders and renderers read, the FOURCC subtypes,
// and CMediaType as a value with a format block.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/com/guid.h"
#include "platform/media/format_blocks.h"
#include "platform/media/media_guids.h"
#include "platform/media/media_type.h"

namespace velvica::testing {
namespace {

// The field text is printed when a row fails, since all rows share one check.
struct FieldOffset {
    const char* field;
    std::size_t actual;
    std::size_t expected;
};

TEST(FormatBlocksTest, FieldsSitWhereOtherComponentsReadThem) {
    // The expected offsets are written out, so a change in packing or field width shows up here.
    // In VIDEOINFOHEADER2 two 16-byte rectangles and two 4-byte fields put AvgTimePerFrame at 40.
    // WAVEFORMATEX ends at 16 + 2 = 18, where fwHeadLayer must follow directly; with default
    // alignment it would be padded to 20 and move every later MPEG1WAVEFORMAT field.
    const FieldOffset offsets[] = {
        {"BITMAPINFOHEADER.biWidth", offsetof(BITMAPINFOHEADER, biWidth), 4},
        {"BITMAPINFOHEADER.biHeight", offsetof(BITMAPINFOHEADER, biHeight), 8},
        {"BITMAPINFOHEADER.biBitCount", offsetof(BITMAPINFOHEADER, biBitCount), 14},
        {"BITMAPINFOHEADER.biCompression", offsetof(BITMAPINFOHEADER, biCompression), 16},
        {"BITMAPINFOHEADER.biSizeImage", offsetof(BITMAPINFOHEADER, biSizeImage), 20},
        {"VIDEOINFOHEADER2.rcTarget", offsetof(VIDEOINFOHEADER2, rcTarget), 16},
        {"VIDEOINFOHEADER2.AvgTimePerFrame", offsetof(VIDEOINFOHEADER2, AvgTimePerFrame), 40},
        {"VIDEOINFOHEADER2.dwInterlaceFlags", offsetof(VIDEOINFOHEADER2, dwInterlaceFlags), 48},
        {"VIDEOINFOHEADER2.dwPictAspectRatioX", offsetof(VIDEOINFOHEADER2, dwPictAspectRatioX), 56},
        {"VIDEOINFOHEADER2.dwPictAspectRatioY", offsetof(VIDEOINFOHEADER2, dwPictAspectRatioY), 60},
        {"VIDEOINFOHEADER2.bmiHeader", offsetof(VIDEOINFOHEADER2, bmiHeader), 72},
        {"MPEG2VIDEOINFO.cbSequenceHeader", offsetof(MPEG2VIDEOINFO, cbSequenceHeader), 116},
        {"MPEG2VIDEOINFO.dwProfile", offsetof(MPEG2VIDEOINFO, dwProfile), 120},
        {"MPEG2VIDEOINFO.dwLevel", offsetof(MPEG2VIDEOINFO, dwLevel), 124},
        {"MPEG2VIDEOINFO.dwSequenceHeader", offsetof(MPEG2VIDEOINFO, dwSequenceHeader), 132},
        {"WAVEFORMATEX.nChannels", offsetof(WAVEFORMATEX, nChannels), 2},
        {"WAVEFORMATEX.nSamplesPerSec", offsetof(WAVEFORMATEX, nSamplesPerSec), 4},
        {"WAVEFORMATEX.nAvgBytesPerSec", offsetof(WAVEFORMATEX, nAvgBytesPerSec), 8},
        {"WAVEFORMATEX.cbSize", offsetof(WAVEFORMATEX, cbSize), 16},
        {"MPEG1WAVEFORMAT.fwHeadLayer", offsetof(MPEG1WAVEFORMAT, fwHeadLayer), 18},
        {"MPEG1WAVEFORMAT.dwHeadBitrate", offsetof(MPEG1WAVEFORMAT, dwHeadBitrate), 20},
        {"MPEG1WAVEFORMAT.fwHeadFlags", offsetof(MPEG1WAVEFORMAT, fwHeadFlags), 30},
        {"MPEG1WAVEFORMAT.dwPTSHigh", offsetof(MPEG1WAVEFORMAT, dwPTSHigh), 36},
    };
    for (const FieldOffset& offset : offsets)
        EXPECT_EQ(offset.actual, offset.expected) << offset.field;
    // The bitmap header starts at 72 and takes 40 bytes, which gives 112 with no padding at the
    // end.
    EXPECT_EQ(sizeof(VIDEOINFOHEADER2), 112u);
    // MPEG2VIDEOINFO begins with the 112-byte header, and its sequence header at 132 counts one
    // 4-byte element, giving 136. Longer sequence headers run on past the struct.
    EXPECT_EQ(sizeof(MPEG2VIDEOINFO), 136u);
    EXPECT_EQ(kAudioFormatBlockSize, 58u);
}

TEST(FormatBlocksTest, FourCcSubtypesUseTheCommonBase) {
    // The first character lands in the lowest byte: H is 0x48, 2 is 0x32, 6 is 0x36 and 4 is 0x34,
    // so the number reads backwards as 0x34363248.
    EXPECT_EQ(MakeFourCc("H264"), 0x34363248u);
    // The code fills the first eight hex digits of the identifier; the rest is the same for all
    // such subtypes, as the next line shows.
    EXPECT_EQ(GuidToString(MEDIASUBTYPE_H264), "{34363248-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(GuidToString(MEDIASUBTYPE_AVC1), "{31435641-0000-0010-8000-00AA00389B71}");
    // A plain number works as well as four characters, here giving a first group of 000001FF.
    EXPECT_EQ(MEDIASUBTYPE_LATM_AAC, FourCcSubtype(0x1FF));
}

TEST(MediaTypeTest, CopiesOwnTheirFormatBlock) {
    CMediaType original;
    original.majortype = MEDIATYPE_Video;
    // AllocFormat sets the format type, allocates the block and returns a reference into it, so a
    // field can be filled in the same statement.
    original.AllocFormat<VIDEOINFOHEADER2>(FORMAT_VideoInfo2).bmiHeader.biWidth = 720;

    CMediaType copy = original;
    // The two blocks lie at different addresses, so equality has to compare their bytes. Changing
    // the copy's width to 1920 leaves 720 in the original and makes the two unequal.
    EXPECT_EQ(copy, original);
    copy.FormatAs<VIDEOINFOHEADER2>()->bmiHeader.biWidth = 1920;
    EXPECT_EQ(original.FormatAs<VIDEOINFOHEADER2>()->bmiHeader.biWidth, 720);
    EXPECT_NE(copy, original);

    copy.Reset();
    EXPECT_EQ(copy, CMediaType{});
    EXPECT_EQ(copy.FormatSize(), 0u);
}

TEST(MediaTypeTest, ShortOrMissingBlocksAreNotReadAsLongerOnes) {
    CMediaType type;
    // Without a block, typed access gives null, so callers must check the pointer before reading a
    // field.
    EXPECT_EQ(type.FormatAs<WAVEFORMATEX>(), nullptr);

    const std::uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The format type says WAVEFORMATEX, but 8 bytes can't hold its 18. Typed access therefore
    // goes by size as well and returns null, while the raw bytes and their length stay available.
    type.SetFormat(FORMAT_WaveFormatEx, eight, sizeof eight);
    EXPECT_EQ(type.FormatAs<WAVEFORMATEX>(), nullptr);
    EXPECT_EQ(type.FormatSize(), 8u);
    EXPECT_EQ(std::memcmp(type.Format(), eight, 8), 0);

    // A null source gives zeros.
    type.SetFormat(FORMAT_WaveFormatEx, nullptr, sizeof(WAVEFORMATEX));
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(type.FormatAs<WAVEFORMATEX>(), nullptr);
    EXPECT_EQ(type.FormatAs<WAVEFORMATEX>()->nChannels, 0);
}

TEST(MediaTypeTest, AudioBlockKeepsItsZeroTail) {
    CMediaType type;
    // The size argument asks for more than the struct needs: 58 bytes for a 40-byte struct,
    // leaving bytes 40 to 57 as a tail that must read as zero.
    MPEG1WAVEFORMAT& format =
        type.AllocFormat<MPEG1WAVEFORMAT>(FORMAT_WaveFormatEx, kAudioFormatBlockSize);
    format.wfx.wFormatTag = WAVE_FORMAT_MPEG;
    format.fwHeadLayer = ACM_MPEG_LAYER2;
    ASSERT_EQ(type.FormatSize(), kAudioFormatBlockSize);
    for (std::size_t i = sizeof(MPEG1WAVEFORMAT); i < kAudioFormatBlockSize; ++i)
        EXPECT_EQ(type.Format()[i], 0) << i;
    // Byte 18 is the low byte of fwHeadLayer on a little-endian machine, right after the 18 bytes
    // of wfx.
    EXPECT_EQ(type.Format()[18], ACM_MPEG_LAYER2);
    // Asking for less than the struct still gives the whole struct.
    type.AllocFormat<MPEG1WAVEFORMAT>(FORMAT_WaveFormatEx, 4);
    // The larger of the two sizes wins: 4 was asked for, 40 is allocated. The reference taken
    // earlier is not used after this second allocation.
    EXPECT_EQ(type.FormatSize(), sizeof(MPEG1WAVEFORMAT));
}

}  // namespace
}  // namespace velvica::testing
