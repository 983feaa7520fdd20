#pragma once
// Subtitle PES payloads for the subtitle output tests: one small DVB display set (a page
// composition with its time-out, a 2-bit region, a CLUT and a 2-bit object drawing one opaque
// grey line), whole or split over two packets, and the queued frames that carry them.

#include <cstdint>
#include <vector>

#include "filter/input/pes_frame.h"

namespace velvica::subtitle_testing {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t kPage = 1;
inline constexpr std::uint16_t kAncillary = 2;

// Where the object's line lands in the 768 x 576 picture: the region sits at display column
// 100 (picture column 124), line 400, and its first line holds 4 pixels of CLUT entry 3.
inline constexpr int kDrawnColumn = 124;
inline constexpr int kDrawnLine = 400;

// Which segments a packet carries.
enum Parts : unsigned {
    kPageSegment = 1u << 0,
    kRegionSegment = 1u << 1,
    kClutSegment = 1u << 2,
    kObjectSegment = 1u << 3,
    kEndSegment = 1u << 4,
    kWholeSet = kPageSegment | kRegionSegment | kClutSegment | kObjectSegment | kEndSegment,
    // A display set split in two: the compositions first, the pixels and the end after.
    kFirstHalf = kPageSegment | kRegionSegment | kClutSegment,
    kSecondHalf = kObjectSegment | kEndSegment,
};

inline void AppendU16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

inline void AppendSegment(Bytes& out, std::uint8_t type, const Bytes& data) {
    out.push_back(0x0F);
    out.push_back(type);
    AppendU16(out, kPage);
    AppendU16(out, static_cast<std::uint16_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

// data_identifier 0x20, stream id 0x00, the chosen segments, 0xFF.
inline Bytes DisplaySetPayload(std::uint8_t pageTimeOut, unsigned parts = kWholeSet) {
    Bytes payload{0x20, 0x00};
    if ((parts & kPageSegment) != 0) {
        // Time-out, version 0 / mode change; region 0 at (100, 400).
        Bytes page{pageTimeOut, 0x08, 0x00, 0xFF};
        AppendU16(page, 100);
        AppendU16(page, kDrawnLine);
        AppendSegment(payload, 0x10, page);
    }
    if ((parts & kRegionSegment) != 0) {
        // Region 0, 16 x 2, 2-bit compatibility and depth, CLUT 1, object 1 at (0, 0).
        Bytes region{0x00, 0x00};
        AppendU16(region, 16);
        AppendU16(region, 2);
        region.insert(region.end(), {0x24, 0x01, 0x00, 0x00});
        AppendU16(region, 1);
        AppendU16(region, 0);
        AppendU16(region, 0);
        AppendSegment(payload, 0x11, region);
    }
    if ((parts & kClutSegment) != 0) {
        // CLUT 1, entry 3 (2-bit, full range): Y 200, Cr 128, Cb 128, opaque.
        AppendSegment(payload, 0x12, Bytes{0x01, 0x00, 0x03, 0x81, 200, 128, 128, 0});
    }
    if ((parts & kObjectSegment) != 0) {
        // Object 1, pixel-coded; the top field (used for both) is one 2-bit code string of
        // four pixels of code 3, its end, and an end of object line.
        const Bytes field{0x10, 0xFF, 0x00, 0xF0};
        Bytes object{0x00, 0x01, 0x00};
        AppendU16(object, static_cast<std::uint16_t>(field.size()));
        AppendU16(object, 0);
        object.insert(object.end(), field.begin(), field.end());
        AppendSegment(payload, 0x13, object);
    }
    if ((parts & kEndSegment) != 0)
        AppendSegment(payload, 0x80, {});
    payload.push_back(0xFF);
    return payload;
}

// A queued subtitle frame with this payload and PTS.
inline PesFramePtr SubtitleFrame(const Bytes& payload, std::uint64_t pts) {
    PesFramePtr frame = NewPesFrame(payload.data(), static_cast<std::int32_t>(payload.size()));
    frame->pts = pts;
    frame->pts_present = 1;
    frame->stream_type = kSubtitleStreamType;
    return frame;
}

// The alpha byte of a pixel of a 768 x 576 BGRA frame.
inline std::uint8_t Alpha(const std::uint8_t* frame, int column, int line) {
    return frame[(static_cast<std::size_t>(line) * 768 + static_cast<std::size_t>(column)) * 4 + 3];
}

inline bool AllZero(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) {
        if (b != 0)
            return false;
    }
    return true;
}

}  // namespace velvica::subtitle_testing
