#pragma once
// The format of decoded pictures as the video decoder delivers them, and the media type that
// describes it: planar I420 packed tightly (Y, then U, then V, each plane without padding)
// in a VIDEOINFOHEADER2.

#include <cstdint>

#include "platform/media/media_time.h"
#include "platform/media/media_type.h"

namespace velvica::player::graph {

struct DecodedVideoFormat {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The display aspect ratio, reduced.
    std::uint32_t aspectX = 0;
    std::uint32_t aspectY = 0;
    // 0, AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First, or AMINTERLACE_IsInterlaced.
    std::uint32_t interlaceFlags = 0;
    REFERENCE_TIME avgTimePerFrame = 0;

    // Whether a change from `other` needs a new media type (the frame time alone does not).
    bool SameShape(const DecodedVideoFormat& other) const {
        return width == other.width && height == other.height && aspectX == other.aspectX &&
               aspectY == other.aspectY && interlaceFlags == other.interlaceFlags;
    }
};

// Bytes of one packed I420 picture: width x height luma, two chroma planes of
// (width+1)/2 x (height+1)/2.
std::int32_t I420ImageSize(std::int32_t width, std::int32_t height);

// The display aspect of a picture of `width` x `height` with pixels of `sarX`:`sarY`,
// reduced; square pixels when the pixel aspect is not known (a zero or negative value).
void DisplayAspect(std::int32_t width, std::int32_t height, std::int32_t sarX, std::int32_t sarY,
                   std::uint32_t& aspectX, std::uint32_t& aspectY);

// The interlace flags of the output for interlace flags of a compressed video type:
// interlaced top field first, interlaced bottom field first, or progressive.
std::uint32_t OutputInterlaceFlags(std::uint32_t inputFlags);

// The output type for `format`: MEDIATYPE_Video, MEDIASUBTYPE_IYUV, FORMAT_VideoInfo2.
CMediaType BuildI420Type(const DecodedVideoFormat& format);

// What the format block of a compressed video type (VIDEOINFOHEADER2, or MPEG2VIDEOINFO
// which starts with one) promises, before any picture is decoded: its size, its aspect (a
// display aspect for MPEG video; for H.264 the source filter gives the pixel aspect, which
// `pixelAspect` says), interlacing and frame time. Pictures of unknown size count as
// 720 x 576 at 4:3. False when the type has no such block.
bool FormatFromCompressedType(const CMediaType& type, bool pixelAspect, DecodedVideoFormat& format);

}  // namespace velvica::player::graph
