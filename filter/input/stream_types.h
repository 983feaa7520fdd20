/*
 * Defines stream type values and sorts them into video and audio by exact comparison. No value
 * satisfies both predicates, and an unlisted one satisfies neither: 0, the initial type in
 * StreamSelection, is neither video nor audio.
 */
#pragma once
// The PMT stream types the filter delivers.

#include <cstdint>

namespace velvica {

inline constexpr std::uint16_t kStreamMpeg1Video = 0x01;
inline constexpr std::uint16_t kStreamMpeg2Video = 0x02;
inline constexpr std::uint16_t kStreamMpeg1Audio = 0x03;
inline constexpr std::uint16_t kStreamMpeg2Audio = 0x04;
inline constexpr std::uint16_t kStreamLatmAudio = 0x11;
inline constexpr std::uint16_t kStreamAvcVideo = 0x1B;
inline constexpr std::uint16_t kStreamAc3Audio = 0x81;

constexpr bool IsVideoStreamType(std::uint16_t type) noexcept {
    return type == kStreamMpeg1Video || type == kStreamMpeg2Video || type == kStreamAvcVideo;
}

constexpr bool IsAudioStreamType(std::uint16_t type) noexcept {
    return type == kStreamMpeg1Audio || type == kStreamMpeg2Audio || type == kStreamLatmAudio ||
           type == kStreamAc3Audio;
}

}  // namespace velvica
