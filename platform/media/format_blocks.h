#pragma once
// The format blocks that media types carry, with the binary layouts decoders and renderers
// read them in: little-endian, 32-bit LONG and DWORD, natural alignment except for the
// packed audio formats. Sizes are fixed by static_assert, and the offsets that other
// components read are checked too.

#include <cstddef>
#include <cstdint>

#include "platform/media/media_time.h"

namespace velvica {

struct RECT {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};
static_assert(sizeof(RECT) == 16);

inline constexpr std::uint32_t BI_RGB = 0;

struct BITMAPINFOHEADER {
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;  // negative: top-down rows
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;  // BI_RGB or a FOURCC
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// dwInterlaceFlags bits.
inline constexpr std::uint32_t AMINTERLACE_IsInterlaced = 0x01;
inline constexpr std::uint32_t AMINTERLACE_1FieldPerSample = 0x02;
inline constexpr std::uint32_t AMINTERLACE_Field1First = 0x04;
inline constexpr std::uint32_t AMINTERLACE_FieldPatBothRegular = 0x20;
inline constexpr std::uint32_t AMINTERLACE_DisplayModeBobOrWeave = 0x80;

struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    std::uint32_t dwBitRate = 0;
    std::uint32_t dwBitErrorRate = 0;
    REFERENCE_TIME AvgTimePerFrame = 0;
    std::uint32_t dwInterlaceFlags = 0;
    std::uint32_t dwCopyProtectFlags = 0;
    std::uint32_t dwPictAspectRatioX = 0;
    std::uint32_t dwPictAspectRatioY = 0;
    std::uint32_t dwControlFlags = 0;
    std::uint32_t dwReserved2 = 0;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER2) == 112);
static_assert(offsetof(VIDEOINFOHEADER2, AvgTimePerFrame) == 40);
static_assert(offsetof(VIDEOINFOHEADER2, dwPictAspectRatioX) == 56);
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);

struct MPEG2VIDEOINFO {
    VIDEOINFOHEADER2 hdr;
    std::uint32_t dwStartTimeCode = 0;
    std::uint32_t cbSequenceHeader = 0;
    std::uint32_t dwProfile = 0;
    std::uint32_t dwLevel = 0;
    std::uint32_t dwFlags = 0;
    std::uint32_t dwSequenceHeader[1] = {0};
};
static_assert(sizeof(MPEG2VIDEOINFO) == 136);
static_assert(offsetof(MPEG2VIDEOINFO, dwProfile) == 120);

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 0x0001;
inline constexpr std::uint16_t WAVE_FORMAT_MPEG = 0x0050;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    std::uint16_t wFormatTag = 0;
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0;
    std::uint16_t wBitsPerSample = 0;
    std::uint16_t cbSize = 0;
};

// fwHeadLayer values.
inline constexpr std::uint16_t ACM_MPEG_LAYER1 = 1;
inline constexpr std::uint16_t ACM_MPEG_LAYER2 = 2;
inline constexpr std::uint16_t ACM_MPEG_LAYER3 = 4;

struct MPEG1WAVEFORMAT {
    WAVEFORMATEX wfx;
    std::uint16_t fwHeadLayer = 0;
    std::uint32_t dwHeadBitrate = 0;
    std::uint16_t fwHeadMode = 0;
    std::uint16_t fwHeadModeExt = 0;
    std::uint16_t wHeadEmphasis = 0;
    std::uint16_t fwHeadFlags = 0;
    std::uint32_t dwPTSLow = 0;
    std::uint32_t dwPTSHigh = 0;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(MPEG1WAVEFORMAT) == 40);
static_assert(offsetof(MPEG1WAVEFORMAT, fwHeadLayer) == 18);

// The audio format block the source filter offers: the MPEG-1 format (a WAVEFORMATEX with
// the MPEG-1 fields after it) in a block of WAVEFORMATEX plus MPEG1WAVEFORMAT bytes, the tail
// left zero.
inline constexpr std::size_t kAudioFormatBlockSize = sizeof(WAVEFORMATEX) + sizeof(MPEG1WAVEFORMAT);
static_assert(kAudioFormatBlockSize == 58);

}  // namespace velvica
