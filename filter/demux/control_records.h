#pragma once

// The records the control interface fills from the demultiplexer's streams: a stream's
// summary and its video and audio facts, copied field by field from StreamInfo.

#include <array>
#include <cstdint>

namespace velvica::demux {

struct StreamSummary {
    std::uint16_t stream_type = 0;
    std::uint16_t pid = 0;
    std::uint32_t selectable = 0;  // 0 or 1
    std::array<char, 4> language{};
    std::int32_t subtitling_count = 0;
    std::int32_t teletext_count = 0;
};

struct VideoInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t aspect_x = 0;
    std::int32_t aspect_y = 0;
    std::uint8_t afd = 0;
    std::int64_t field_duration_num = 0;
    std::int64_t field_duration_den = 0;
    std::int32_t profile = 0;
    std::int32_t level = 0;
    std::int32_t bitrate = 0;
    std::uint16_t scan_type = 0;
};

struct AudioInfo {
    std::uint16_t channels = 0;
    std::uint16_t layer = 0;
    std::uint16_t version = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t bitrate = 0;
};

}  // namespace velvica::demux
