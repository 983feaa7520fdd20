#pragma once
// PesFrame: one reassembled PES packet on its way from the demuxing thread to an output pin,
// with what the video analysis found in it. A frame and its payload are one heap block
// (NewPesFrame); whoever holds the PesFramePtr owns both.

#include <cstdint>
#include <memory>

namespace velvica {

struct PesFrame {
    static constexpr std::uint64_t kUnknownPts = ~std::uint64_t{0};

    std::uint8_t* data = nullptr;  // the elementary-stream bytes, in the frame's own block
    std::int32_t size = 0;
    std::uint64_t pts = 0;  // 33-bit, 90 kHz ticks; 0 when the packet had none
    std::uint8_t pts_present = 0;
    std::uint8_t discontinuity = 0;  // a continuity break (or dropped frames) came before it
    std::int32_t aspect_x = 1;
    std::int32_t aspect_y = 1;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t afd = 0;
    std::uint16_t stream_type = 0;   // 0x8801 for subtitles
    std::uint8_t sync_point = 0;     // the payload starts a decodable picture
    std::uint8_t key = 0;            // the payload holds a key picture
    std::int32_t picture_count = 0;  // MPEG video: fields; H.264: access units
    std::int32_t key_index = 0;      // H.264: the access unit that holds the key picture
    std::uint64_t first_video_pts = kUnknownPts;  // the filter's value when it was emitted

    // Queue bookkeeping: the order frames were queued in (over all queues of a filter), and
    // the next frame of the queue that holds it.
    std::uint64_t sequence = 0;
    PesFrame* next = nullptr;
};

// The stream type the subtitle assembly gives its frames.
inline constexpr std::uint16_t kSubtitleStreamType = 0x8801;

void FreePesFrame(PesFrame* frame) noexcept;

struct PesFrameDeleter {
    void operator()(PesFrame* frame) const noexcept { FreePesFrame(frame); }
};
using PesFramePtr = std::unique_ptr<PesFrame, PesFrameDeleter>;

// A frame with room for `size` payload bytes (copied from `payload` when not null), its other
// fields at their defaults. Throws std::bad_alloc.
PesFramePtr NewPesFrame(const std::uint8_t* payload, std::int32_t size);

// The memory a frame of `size` payload bytes takes, as the queues count it.
std::int64_t PesFrameFootprint(std::int32_t size) noexcept;

}  // namespace velvica
