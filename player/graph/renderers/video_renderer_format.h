#pragma once
// The picture formats the video renderer's inputs take, read from their media types: the
// decoded video (IYUV/I420 with a VIDEOINFOHEADER2, planar and tightly packed) and the
// overlay pictures (ARGB32 with a VIDEOINFOHEADER2).

#include <cstddef>
#include <cstdint>

#include "platform/media/format_blocks.h"
#include "platform/media/media_time.h"
#include "platform/media/media_type.h"
#include "player/graph/vmr_interfaces.h"

namespace velvica::player::graph {

struct VideoPictureFormat {
    std::int32_t width = 0;
    std::int32_t height = 0;
    SIZE aspect;  // the display aspect, reduced; the pixel size when the type gives none
    REFERENCE_TIME frameDuration = 0;  // 0 when unknown
    std::uint32_t interlaceFlags = 0;

    // Two fields woven into each picture.
    bool Interlaced() const;
    bool TopFieldFirst() const;
    // The bytes of one picture: Y, then U and V at half size (rounded up).
    std::size_t PictureBytes() const;
    // What the presenter's surfaces depend on: size and aspect.
    bool SameSurfaces(const VideoPictureFormat& other) const;
};

// False for a type the video input does not take: not video, not IYUV or I420, no
// VIDEOINFOHEADER2, or a size outside 1..16384.
bool ParseVideoPictureFormat(const CMediaType& type, VideoPictureFormat& format);

struct OverlayPictureFormat {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool topDown = true;
    RECT visible;  // the part of the picture that is shown (rcSource; the whole when empty)
};

// False for a type an overlay input does not take: not ARGB32 video with a
// VIDEOINFOHEADER2 of 32 bits per pixel and a size within 1..16384.
bool ParseOverlayPictureFormat(const CMediaType& type, OverlayPictureFormat& format);

}  // namespace velvica::player::graph
