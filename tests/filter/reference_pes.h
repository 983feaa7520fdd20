#pragma once
// An independent, plain reading of a transport stream for the tests to compare the filter's
// frames with: the PES packets of one PID, each with its time stamp and elementary-stream
// bytes, and facts about H.264 payloads.

#include <cstdint>
#include <vector>

namespace velvica::testing {

struct ReferencePes {
    std::uint64_t pts = 0;
    bool pts_present = false;
    std::vector<std::uint8_t> payload;
    // Its end is known: the next PES start of the PID followed, or the announced length was
    // reached.
    bool complete = false;
    std::uint32_t first_packet = 0;  // index of its first transport packet in the stream
};

// The PES packets of `pid` in `stream` (188-byte packets from offset 0).
std::vector<ReferencePes> ReassemblePes(const std::vector<std::uint8_t>& stream, std::uint16_t pid);

// True when the H.264 payload holds an IDR slice (NAL unit type 5).
bool HasIdrSlice(const std::vector<std::uint8_t>& payload);

// Indices of the packets of `pid` in `stream`, in order.
std::vector<std::uint32_t> PacketsOf(const std::vector<std::uint8_t>& stream, std::uint16_t pid);

}  // namespace velvica::testing
