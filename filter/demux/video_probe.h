#pragma once

// The probing state of one video stream: its probe slot for the header readers, and the
// buffer in which its first PES packet is gathered while the PES start packet alone does not
// yield the headers, so that the whole packet can be searched at the next PES start.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "filter/demux/video_probe_state.h"

namespace velvica::demux {

struct VideoProbe {
    static constexpr std::int32_t kCapacity = 512000;

    int program = 0;  // indices of the stream it belongs to
    int stream = 0;
    VideoProbeSlot slot;
    // Reserved when the stream is listed and released once it is probed. Left uninitialised
    // so that pages are only touched as bytes are gathered.
    std::unique_ptr<std::uint8_t[]> data;
    std::int32_t count = 0;  // bytes held
    bool active = false;     // a PES packet is being gathered

    // Appends what fits of [from, to).
    void Append(const std::uint8_t* from, const std::uint8_t* to) noexcept {
        if (!data || to <= from)
            return;
        const auto room = static_cast<std::ptrdiff_t>(kCapacity - count);
        const auto length = std::min(to - from, room);
        if (length <= 0)
            return;
        std::memcpy(data.get() + count, from, static_cast<std::size_t>(length));
        count += static_cast<std::int32_t>(length);
    }

    // Empties the buffer; the next PES start begins a new gathering.
    void Clear() noexcept {
        count = 0;
        active = false;
    }
};

}  // namespace velvica::demux
