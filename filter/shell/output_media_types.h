#pragma once
// The media types the filter's output pins offer and accept: the video and audio types built
// from the chosen streams' facts, the subtitle pictures' fixed type, and the subtypes each
// pin accepts when a downstream pin connects.

#include <cstdint>

#include "filter/demux/stream_info.h"
#include "filter/input/stream_types.h"
#include "platform/media/media_type.h"

namespace velvica {

// The subtitle pictures: 768 x 576 top-down ARGB.
inline constexpr std::int32_t kSubtitleFrameWidth = 768;
inline constexpr std::int32_t kSubtitleFrameHeight = 576;
inline constexpr std::int32_t kSubtitleSampleBytes = kSubtitleFrameWidth * kSubtitleFrameHeight * 4;

// The video type for `stream` (null: no stream found): MPEG-1/2 video as MPEG-2 video with an
// MPEG2VIDEOINFO block, H.264 with a VIDEOINFOHEADER2 block; other stream types and a
// missing stream give only the major type.
CMediaType BuildVideoMediaType(const demux::StreamInfo* stream);

// The audio type for `stream` (null: no stream found), with the 58-byte format block; types
// other than MPEG audio, AAC in LATM and AC-3 give only the major type.
CMediaType BuildAudioMediaType(const demux::StreamInfo* stream);

// The subtitle pin's type, with a 4:3 picture aspect.
CMediaType BuildSubtitleMediaType();
// Replaces the picture aspect ratio of a subtitle (or video) type's VIDEOINFOHEADER2.
void SetPictureAspect(CMediaType& type, std::int32_t x, std::int32_t y);
// Writes a new aspect ratio and size into a video type's format block (either kind).
void SetVideoFormat(CMediaType& type, std::int32_t aspectX, std::int32_t aspectY,
                    std::int32_t width, std::int32_t height);

// The subtitle pictures' aspect ratio for a video stream: MPEG-1/2 video (types 0x01, 0x02)
// gives its display aspect as it is; H.264 (0x1B) gives the picture's display size, sample
// aspect x times width over sample aspect y, against the height, reduced by trying each
// divisor from 50 down to 2 once. False (nothing to set) for other types and for a zero
// result.
bool SubtitleAspectForVideo(std::uint16_t streamType, std::int32_t aspectX, std::int32_t aspectY,
                            std::int32_t width, std::int32_t height, std::int32_t& x,
                            std::int32_t& y);

// What each pin accepts: the major type and one of its subtypes; the format is not examined.
bool IsAcceptedVideoType(const CMediaType& type);
bool IsAcceptedAudioType(const CMediaType& type);
bool IsAcceptedSubtitleType(const CMediaType& type);

}  // namespace velvica
