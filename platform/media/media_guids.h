#pragma once
// The identifiers of media types: major types, subtypes and format types. FOURCC subtypes
// are built from their four characters on the common {XXXXXXXX-0000-0010-8000-00AA00389B71}
// base, as the FourCcSubtype helper shows.

#include <cstdint>

#include "platform/com/guid.h"

namespace velvica {

// A four-character code as stored in little-endian files: "H264" -> 0x34363248.
constexpr std::uint32_t MakeFourCc(const char (&code)[5]) noexcept {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}

constexpr GUID FourCcSubtype(std::uint32_t fourcc) noexcept {
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// Major types.
inline constexpr GUID MEDIATYPE_Video = MakeGuid("{73646976-0000-0010-8000-00AA00389B71}");
inline constexpr GUID MEDIATYPE_Audio = MakeGuid("{73647561-0000-0010-8000-00AA00389B71}");

// Video subtypes.
inline constexpr GUID MEDIASUBTYPE_H264 = FourCcSubtype(MakeFourCc("H264"));
inline constexpr GUID MEDIASUBTYPE_AVC1 = FourCcSubtype(MakeFourCc("AVC1"));
inline constexpr GUID MEDIASUBTYPE_MPEG2_VIDEO = MakeGuid("{E06D8026-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_MPEG1Video = MakeGuid("{E436EB86-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_ARGB32 = MakeGuid("{773C9AC0-3274-11D0-B724-00AA006C1A01}");
// Decoded pictures: planar 4:2:0 (Y, then U, then V), as the video decoders deliver them.
inline constexpr GUID MEDIASUBTYPE_IYUV = FourCcSubtype(MakeFourCc("IYUV"));

// Audio subtypes.
inline constexpr GUID MEDIASUBTYPE_MPEG2_AUDIO = MakeGuid("{E06D802B-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_DOLBY_AC3 = MakeGuid("{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_MPEG1Audio = MakeGuid("{E436EB87-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_LATM_AAC = MakeGuid("{000001FF-0000-0010-8000-00AA00389B71}");
inline constexpr GUID MEDIASUBTYPE_MPEG1AudioPayload =
    MakeGuid("{00000050-0000-0010-8000-00AA00389B71}");
// Decoded sound: interleaved signed 16-bit samples.
inline constexpr GUID MEDIASUBTYPE_PCM = MakeGuid("{00000001-0000-0010-8000-00AA00389B71}");

// Format types.
inline constexpr GUID FORMAT_VideoInfo2 = MakeGuid("{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}");
inline constexpr GUID FORMAT_MPEG2Video = MakeGuid("{E06D80E3-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID FORMAT_WaveFormatEx = MakeGuid("{05589F81-C356-11CE-BF01-00AA0055595A}");

}  // namespace velvica
