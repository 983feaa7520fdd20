// Media types of the output pins.

#include "filter/shell/output_media_types.h"

#include <algorithm>
#include <array>

#include "platform/media/format_blocks.h"
#include "platform/media/media_guids.h"

namespace velvica {

namespace {

// Builds the media types the output pins offer and checks the types proposed to them. The builders
// for video and audio fill in a major type, then a subtype and format block if the stream type is
// known; the subtitle type is fixed. FillVideoHeader writes the part that both video blocks have
// in common, and SetPictureAspect and SetVideoFormat later find that part through VideoHeader and
// edit it in place. SubtitleAspectForVideo only computes a ratio and touches no media type. No
// state is kept between calls.
constexpr std::uint32_t kInterlacedField1First = 0xA5;
// Differs from the value above only in bit 0x04, the flag for field 1 coming first; both have bit
// 0x01, which marks the video as interlaced.
constexpr std::uint32_t kInterlacedField2First = 0xA1;

// The interlace flags for a stream's scan type: 2 interlaced with the top field first, 3
// interlaced with the bottom field first, anything else progressive.
std::uint32_t InterlaceFlags(std::uint16_t scanType) {
    if (scanType == 2)
        return kInterlacedField1First;
    if (scanType == 3)
        return kInterlacedField2First;
    return 0;
}

// The video facts both video format blocks share.
void FillVideoHeader(VIDEOINFOHEADER2& header, const demux::StreamInfo& stream,
                     std::uint32_t compression) {
    // A frame lasts two fields, and the header counts in units of 100 ns: a field duration of
    // 200000/1 gives 400000, or 25 frames per second. A zero denominator means the rate is unknown
    // and gives 0 instead of a division by zero.
    header.AvgTimePerFrame = stream.field_duration_den == 0
                                 ? 0
                                 : (2 * stream.field_duration_num) / stream.field_duration_den;
    header.dwPictAspectRatioX = static_cast<std::uint32_t>(stream.aspect_x);
    header.dwPictAspectRatioY = static_cast<std::uint32_t>(stream.aspect_y);
    header.dwInterlaceFlags = InterlaceFlags(stream.scan_type);
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = stream.width;
    header.bmiHeader.biHeight = stream.height;
    header.bmiHeader.biCompression = compression;
}

template <std::size_t N>
bool HasSubtype(const CMediaType& type, const GUID& major, const std::array<GUID, N>& subtypes) {
    return type.majortype == major &&
           std::find(subtypes.begin(), subtypes.end(), type.subtype) != subtypes.end();
}

// The VIDEOINFOHEADER2 at the start of either video format block, or null.
VIDEOINFOHEADER2* VideoHeader(CMediaType& type) {
    // MPEG2VIDEOINFO begins with a VIDEOINFOHEADER2, so one cast serves both formats. Any other
    // format type must be refused here, because its block has a different layout.
    if (type.formattype != FORMAT_VideoInfo2 && type.formattype != FORMAT_MPEG2Video)
        return nullptr;
    return type.FormatAs<VIDEOINFOHEADER2>();
}

}  // namespace

CMediaType BuildVideoMediaType(const demux::StreamInfo* stream) {
    CMediaType type;
    type.majortype = MEDIATYPE_Video;
    if (stream == nullptr)
        return type;
    switch (stream->stream_type) {
        case kStreamMpeg1Video:
        case kStreamMpeg2Video: {
            type.subtype = MEDIASUBTYPE_MPEG2_VIDEO;
            type.bFixedSizeSamples = false;
            type.bTemporalCompression = false;
            type.lSampleSize = 0;
            MPEG2VIDEOINFO& info = type.AllocFormat<MPEG2VIDEOINFO>(FORMAT_MPEG2Video);
            FillVideoHeader(info.hdr, *stream, MakeFourCc("MPG2"));
            // The stream numbers its profiles from high (1) down to simple (5), while the format
            // block counts upwards from simple (1). Main profile, 4 in the stream, becomes 6 - 4 =
            // 2.
            info.dwProfile = static_cast<std::uint32_t>(6 - stream->profile);
            info.dwLevel = stream->level == 6 ? 3u : stream->level == 10 ? 1u : 2u;
            info.cbSequenceHeader = 0;
            break;
        }
        case kStreamAvcVideo: {
            type.subtype = MEDIASUBTYPE_H264;
            type.bFixedSizeSamples = false;
            type.bTemporalCompression = true;
            type.lSampleSize = 0;
            VIDEOINFOHEADER2& header = type.AllocFormat<VIDEOINFOHEADER2>(FORMAT_VideoInfo2);
            FillVideoHeader(header, *stream, MakeFourCc("h264"));
            break;
        }
        default:
            break;
    }
    return type;
}

CMediaType BuildAudioMediaType(const demux::StreamInfo* stream) {
    CMediaType type;
    type.majortype = MEDIATYPE_Audio;
    if (stream == nullptr)
        return type;
    const std::uint16_t streamType = stream->stream_type;
    switch (streamType) {
        case kStreamMpeg1Audio:
            type.subtype = MEDIASUBTYPE_MPEG1AudioPayload;
            break;
        case kStreamMpeg2Audio:
            type.subtype = MEDIASUBTYPE_MPEG2_AUDIO;
            break;
        case kStreamAc3Audio:
            type.subtype = MEDIASUBTYPE_DOLBY_AC3;
            break;
        case kStreamLatmAudio:
            type.subtype = MEDIASUBTYPE_LATM_AAC;
            break;
        default:
            // Leaves before a format block is allocated, so an unknown stream type yields the bare
            // major type.
            return type;
    }
    type.bFixedSizeSamples = false;
    type.bTemporalCompression = false;
    type.lSampleSize = 1;
    MPEG1WAVEFORMAT& format =
        type.AllocFormat<MPEG1WAVEFORMAT>(FORMAT_WaveFormatEx, kAudioFormatBlockSize);
    format.wfx.nChannels = stream->channels;
    format.wfx.nSamplesPerSec = stream->sample_rate;
    // The bit rate is in kbit/s, and 1000 / 8 = 125 turns it into bytes per second: 192 becomes
    // 24000.
    format.wfx.nAvgBytesPerSec = stream->audio_bit_rate * 125;
    if (streamType == kStreamMpeg1Audio || streamType == kStreamMpeg2Audio) {
        format.wfx.wFormatTag = WAVE_FORMAT_MPEG;
        // Layer 2 is also the fallback for a layer value other than 1 or 3.
        format.fwHeadLayer = stream->layer == 1   ? ACM_MPEG_LAYER1
                             : stream->layer == 3 ? ACM_MPEG_LAYER3
                                                  : ACM_MPEG_LAYER2;
    }
    return type;
}

CMediaType BuildSubtitleMediaType() {
    CMediaType type;
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_ARGB32;
    type.bFixedSizeSamples = true;
    type.bTemporalCompression = false;
    VIDEOINFOHEADER2& header = type.AllocFormat<VIDEOINFOHEADER2>(FORMAT_VideoInfo2);
    // The source spans 744 - 24 = 720 columns, which leaves 24 on each side of the 768-pixel
    // picture.
    header.rcSource = RECT{24, 0, 744, -576};
    header.rcTarget = header.rcSource;
    // In 100 ns units this is 200 ms, or five pictures per second.
    header.AvgTimePerFrame = 2000000;
    header.dwPictAspectRatioX = 4;
    header.dwPictAspectRatioY = 3;
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = kSubtitleFrameWidth;
    // A negative height marks the RGB rows as running from top to bottom.
    header.bmiHeader.biHeight = -kSubtitleFrameHeight;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    header.bmiHeader.biSizeImage = kSubtitleSampleBytes;
    return type;
}

// A type without a VIDEOINFOHEADER2 is left unchanged, with no error to the caller.
void SetPictureAspect(CMediaType& type, std::int32_t x, std::int32_t y) {
    if (VIDEOINFOHEADER2* header = VideoHeader(type)) {
        header->dwPictAspectRatioX = static_cast<std::uint32_t>(x);
        header->dwPictAspectRatioY = static_cast<std::uint32_t>(y);
    }
}

// Frame duration, interlace flags and compression keep the values they had when the type was
// built.
void SetVideoFormat(CMediaType& type, std::int32_t aspectX, std::int32_t aspectY,
                    std::int32_t width, std::int32_t height) {
    if (VIDEOINFOHEADER2* header = VideoHeader(type)) {
        header->dwPictAspectRatioX = static_cast<std::uint32_t>(aspectX);
        header->dwPictAspectRatioY = static_cast<std::uint32_t>(aspectY);
        header->bmiHeader.biWidth = width;
        header->bmiHeader.biHeight = height;
    }
}

// Wider than what BuildVideoMediaType offers: it never produces the AVC1 or MPEG1Video subtypes,
// but a downstream pin may propose them.
bool IsAcceptedVideoType(const CMediaType& type) {
    static constexpr std::array<GUID, 4> kSubtypes = {
        MEDIASUBTYPE_H264, MEDIASUBTYPE_AVC1, MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_MPEG1Video};
    return HasSubtype(type, MEDIATYPE_Video, kSubtypes);
}

bool IsAcceptedAudioType(const CMediaType& type) {
    static constexpr std::array<GUID, 5> kSubtypes = {
        MEDIASUBTYPE_MPEG2_AUDIO, MEDIASUBTYPE_DOLBY_AC3, MEDIASUBTYPE_MPEG1Audio,
        MEDIASUBTYPE_LATM_AAC, MEDIASUBTYPE_MPEG1AudioPayload};
    return HasSubtype(type, MEDIATYPE_Audio, kSubtypes);
}

bool IsAcceptedSubtitleType(const CMediaType& type) {
    static constexpr std::array<GUID, 1> kSubtypes = {MEDIASUBTYPE_ARGB32};
    return HasSubtype(type, MEDIATYPE_Video, kSubtypes);
}

bool SubtitleAspectForVideo(std::uint16_t streamType, std::int32_t aspectX, std::int32_t aspectY,
                            std::int32_t width, std::int32_t height, std::int32_t& x,
                            std::int32_t& y) {
    std::uint64_t ax = 0;
    std::uint64_t ay = 0;
    if (streamType == 0x01 || streamType == 0x02) {
        // A negative value turns into one above kLargest through this cast, so the range check
        // below refuses it.
        ax = static_cast<std::uint32_t>(aspectX);
        ay = static_cast<std::uint32_t>(aspectY);
    } else if (streamType == 0x1B) {
        const auto sarX = static_cast<std::uint64_t>(static_cast<std::uint32_t>(aspectX));
        const auto sarY = static_cast<std::uint64_t>(static_cast<std::uint32_t>(aspectY));
        const auto w = static_cast<std::uint64_t>(static_cast<std::uint32_t>(width));
        // Both factors fit in 32 bits, so the 64-bit product cannot overflow. A zero sample aspect
        // y gives 0, which the final check rejects.
        ax = sarY == 0 ? 0 : sarX * w / sarY;
        ay = static_cast<std::uint32_t>(height);
        if (ax != 0 && ay != 0) {
            // For 1920 x 1080 with square samples, 40 is the first divisor that fits and gives
            // 48:27, then 3 gives 16:9. Going downwards lets smaller divisors finish what a larger
            // one began, but a common prime factor above 50, as in 106:53, remains.
            for (std::uint64_t n = 50; n >= 2; --n) {
                if (ax % n == 0 && ay % n == 0) {
                    ax /= n;
                    ay /= n;
                }
            }
        }
    } else {
        return false;
    }
    constexpr std::uint64_t kLargest = 0x7FFFFFFF;
    // The check comes after the reduction, so a large pair that reduces into the signed 32-bit
    // range is accepted. On failure `x` and `y` keep the caller's values.
    if (ax == 0 || ay == 0 || ax > kLargest || ay > kLargest)
        return false;
    x = static_cast<std::int32_t>(ax);
    y = static_cast<std::int32_t>(ay);
    return true;
}

}  // namespace velvica
