// Reading the video renderer's input formats from media types.

#include "player/graph/renderers/video_renderer_format.h"

#include <cstdlib>
#include <numeric>

#include "platform/media/media_guids.h"
#include "player/graph/renderers/video_surface.h"

namespace velvica::player::graph {

namespace {

// Takes 64 bits because the callers pass widened values: a biHeight of -2147483648 becomes
// 2147483648, which fits here and is refused as too large.
bool SideInRange(std::int64_t side) {
    return side >= 1 && side <= kMaxSurfaceSide;
}

}  // namespace

// Both tests are needed: a stream marked interlaced that carries one field per sample has no woven
// pair to separate, so it counts as not interlaced.
bool VideoPictureFormat::Interlaced() const {
    return (interlaceFlags & AMINTERLACE_IsInterlaced) != 0 &&
           (interlaceFlags & AMINTERLACE_1FieldPerSample) == 0;
}

bool VideoPictureFormat::TopFieldFirst() const {
    return (interlaceFlags & AMINTERLACE_Field1First) != 0;
}

// For 5x3 this gives 15 luma bytes and 3 * 2 = 6 for each chroma plane, 27 in all. ReceiveVideo
// refuses samples shorter than this.
std::size_t VideoPictureFormat::PictureBytes() const {
    const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t chroma =
        static_cast<std::size_t>((width + 1) / 2) * static_cast<std::size_t>((height + 1) / 2);
    return luma + 2 * chroma;
}

// Frame duration and interlace flags are left out on purpose, so a change in them alone does not
// make EnsureDevice set up the surfaces again.
bool VideoPictureFormat::SameSurfaces(const VideoPictureFormat& other) const {
    return width == other.width && height == other.height && aspect.cx == other.aspect.cx &&
           aspect.cy == other.aspect.cy;
}

// Writes format only on success, so a caller may pass its current format and keep it when the type
// is refused.
bool ParseVideoPictureFormat(const CMediaType& type, VideoPictureFormat& format) {
    if (type.majortype != MEDIATYPE_Video)
        return false;
    if (type.subtype != MEDIASUBTYPE_IYUV && type.subtype != FourCcSubtype(MakeFourCc("I420")))
        return false;
    if (type.formattype != FORMAT_VideoInfo2)
        return false;
    const VIDEOINFOHEADER2* header = type.FormatAs<VIDEOINFOHEADER2>();
    if (header == nullptr)
        return false;
    const std::int64_t width = header->bmiHeader.biWidth;
    // Widened before llabs, since negating the lowest 32-bit value would overflow.
    const std::int64_t height = std::llabs(static_cast<std::int64_t>(header->bmiHeader.biHeight));
    if (!SideInRange(width) || !SideInRange(height))
        return false;
    VideoPictureFormat parsed;
    parsed.width = static_cast<std::int32_t>(width);
    parsed.height = static_cast<std::int32_t>(height);
    std::uint32_t x = header->dwPictAspectRatioX;
    std::uint32_t y = header->dwPictAspectRatioY;
    // A zero side is no aspect, and one above 0x7FFFFFFF would not fit the signed SIZE. The
    // fallback is the pixel size: 720x576 has the divisor 144 and becomes 5:4.
    if (x == 0 || y == 0 || x > 0x7FFFFFFF || y > 0x7FFFFFFF) {
        x = static_cast<std::uint32_t>(width);
        y = static_cast<std::uint32_t>(height);
    }
    const std::uint32_t divisor = std::gcd(x, y);
    parsed.aspect =
        SIZE{static_cast<std::int32_t>(x / divisor), static_cast<std::int32_t>(y / divisor)};
    parsed.frameDuration = header->AvgTimePerFrame > 0 ? header->AvgTimePerFrame : 0;
    parsed.interlaceFlags = header->dwInterlaceFlags;
    format = parsed;
    return true;
}

bool ParseOverlayPictureFormat(const CMediaType& type, OverlayPictureFormat& format) {
    if (type.majortype != MEDIATYPE_Video || type.subtype != MEDIASUBTYPE_ARGB32 ||
        type.formattype != FORMAT_VideoInfo2)
        return false;
    const VIDEOINFOHEADER2* header = type.FormatAs<VIDEOINFOHEADER2>();
    if (header == nullptr || header->bmiHeader.biBitCount != 32)
        return false;
    const std::int64_t width = header->bmiHeader.biWidth;
    const std::int64_t height = std::llabs(static_cast<std::int64_t>(header->bmiHeader.biHeight));
    if (!SideInRange(width) || !SideInRange(height))
        return false;
    OverlayPictureFormat parsed;
    parsed.width = static_cast<std::int32_t>(width);
    parsed.height = static_cast<std::int32_t>(height);
    // The sign of the height gives the row order; COverlayInputPin::Receive picks the first row
    // and the sign of the pitch from it.
    parsed.topDown = header->bmiHeader.biHeight < 0;
    const RECT& source = header->rcSource;
    if (source.left == 0 && source.top == 0 && source.right == 0 && source.bottom == 0)
        parsed.visible = RECT{0, 0, parsed.width, parsed.height};
    else
        parsed.visible = source;
    format = parsed;
    return true;
}

}  // namespace velvica::player::graph
