// The decoded-picture format and its media type.

#include "player/graph/decoders/decoded_video_format.h"

#include <numeric>

#include "platform/media/format_blocks.h"
#include "platform/media/media_guids.h"

namespace velvica::player::graph {

namespace {

constexpr std::int32_t kDefaultWidth = 720;
constexpr std::int32_t kDefaultHeight = 576;
constexpr REFERENCE_TIME kDefaultFrameTime = 400000;  // 25 pictures a second

}  // namespace

// Odd sizes round the chroma up: 5 x 3 needs 15 bytes of luma and two planes of 3 x 2, so 27. The
// total is formed in 64 bits, and 0 is returned when it is not positive or does not fit 32 signed
// bits.
std::int32_t I420ImageSize(std::int32_t width, std::int32_t height) {
    const std::int64_t chroma =
        static_cast<std::int64_t>((width + 1) / 2) * static_cast<std::int64_t>((height + 1) / 2);
    const std::int64_t size = static_cast<std::int64_t>(width) * height + 2 * chroma;
    return size > 0 && size <= 0x7FFFFFFF ? static_cast<std::int32_t>(size) : 0;
}

// Multiplies the picture size by the pixel aspect and reduces it: 720 x 576 with 16:15 pixels is
// 11520:8640, divided by 2880 to give 4:3.
void DisplayAspect(std::int32_t width, std::int32_t height, std::int32_t sarX, std::int32_t sarY,
                   std::uint32_t& aspectX, std::uint32_t& aspectY) {
    if (sarX <= 0 || sarY <= 0) {
        sarX = 1;
        sarY = 1;
    }
    // Sizes below 1 count as 1, so both products are at least 1 and the divisor below cannot be
    // zero.
    std::uint64_t x = static_cast<std::uint64_t>(width > 0 ? width : 1) * sarX;
    std::uint64_t y = static_cast<std::uint64_t>(height > 0 ? height : 1) * sarY;
    const std::uint64_t divisor = std::gcd(x, y);
    x /= divisor;
    y /= divisor;
    // Keep the ratio within 32 bits, as the format block stores it.
    while (x > 0xFFFFFFFFu || y > 0xFFFFFFFFu) {
        // Rounding up keeps a side of 1 at 1, where plain halving would make it 0. The ratio
        // becomes approximate, but both sides are halved together.
        x = (x + 1) / 2;
        y = (y + 1) / 2;
    }
    aspectX = static_cast<std::uint32_t>(x);
    aspectY = static_cast<std::uint32_t>(y);
}

std::uint32_t OutputInterlaceFlags(std::uint32_t inputFlags) {
    if ((inputFlags & AMINTERLACE_IsInterlaced) == 0)
        return 0;
    // The field order is kept only for interlaced input, and other input flags are dropped, so the
    // result is one of the three values DecodedVideoFormat allows.
    return AMINTERLACE_IsInterlaced | (inputFlags & AMINTERLACE_Field1First);
}

CMediaType BuildI420Type(const DecodedVideoFormat& format) {
    CMediaType type;
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_IYUV;
    type.bFixedSizeSamples = true;
    type.bTemporalCompression = false;
    const std::int32_t size = I420ImageSize(format.width, format.height);
    type.lSampleSize = static_cast<std::uint32_t>(size);
    VIDEOINFOHEADER2& header = type.AllocFormat<VIDEOINFOHEADER2>(FORMAT_VideoInfo2);
    header.rcSource = RECT{0, 0, format.width, format.height};
    header.rcTarget = header.rcSource;
    header.AvgTimePerFrame = format.avgTimePerFrame;
    header.dwInterlaceFlags = format.interlaceFlags;
    header.dwPictAspectRatioX = format.aspectX;
    header.dwPictAspectRatioY = format.aspectY;
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = format.width;
    header.bmiHeader.biHeight = format.height;
    header.bmiHeader.biPlanes = 1;
    // Eight bits of luma for a pixel, plus two chroma planes at a quarter of the resolution, which
    // add two bits each.
    header.bmiHeader.biBitCount = 12;
    header.bmiHeader.biCompression = MakeFourCc("IYUV");
    header.bmiHeader.biSizeImage = static_cast<std::uint32_t>(size);
    return type;
}

bool FormatFromCompressedType(const CMediaType& type, bool pixelAspect,
                              DecodedVideoFormat& format) {
    if (type.formattype != FORMAT_VideoInfo2 && type.formattype != FORMAT_MPEG2Video)
        return false;
    const VIDEOINFOHEADER2* header = type.FormatAs<VIDEOINFOHEADER2>();
    if (header == nullptr)
        return false;
    std::int32_t width = header->bmiHeader.biWidth;
    std::int32_t height =
        header->bmiHeader.biHeight < 0 ? -header->bmiHeader.biHeight : header->bmiHeader.biHeight;
    // Clearing the top bit keeps the signed value from going negative. Zero can still occur and
    // means that no aspect was given.
    const auto ax = static_cast<std::int32_t>(header->dwPictAspectRatioX & 0x7FFFFFFF);
    const auto ay = static_cast<std::int32_t>(header->dwPictAspectRatioY & 0x7FFFFFFF);
    // Both dimensions must be in range or both are replaced: 0 x 480 becomes 720 x 576, not 720 x
    // 480.
    const bool sized = width > 0 && height > 0 && width <= 16384 && height <= 16384;
    if (!sized) {
        width = kDefaultWidth;
        height = kDefaultHeight;
    }
    format.width = width;
    format.height = height;
    // The block's aspect is ignored along with its size, since a pixel aspect would be applied to
    // dimensions that are only assumed.
    if (!sized) {
        format.aspectX = 4;
        format.aspectY = 3;
    } else if (pixelAspect) {
        DisplayAspect(width, height, ax, ay, format.aspectX, format.aspectY);
    } else if (ax > 0 && ay > 0) {
        // A display aspect as given, reduced.
        DisplayAspect(1, 1, ax, ay, format.aspectX, format.aspectY);
    } else {
        // With no aspect given the pixels count as square: 1280 x 720 yields 16:9.
        DisplayAspect(width, height, 1, 1, format.aspectX, format.aspectY);
    }
    format.interlaceFlags = OutputInterlaceFlags(header->dwInterlaceFlags);
    format.avgTimePerFrame =
        header->AvgTimePerFrame > 0 ? header->AvgTimePerFrame : kDefaultFrameTime;
    return true;
}

}  // namespace velvica::player::graph
