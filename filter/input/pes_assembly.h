#pragma once
// PesAssembly: one output's PES packet being gathered from its transport packets, in a fixed
// payload buffer, with the continuity counter and time stamp of the packet.

#include <cstdint>
#include <memory>

namespace velvica {

struct PesAssembly {
    // The most payload bytes a PES packet may carry to be delivered.
    static constexpr std::int32_t kCapacity = 512000;

    std::int32_t size = 0;       // payload bytes gathered (also those beyond the buffer)
    std::uint16_t expected = 0;  // payload length announced by the PES header; 0 = unbounded
    std::uint64_t pts = 0;
    std::uint8_t pts_present = 0;
    std::uint16_t cc = 0;  // continuity_counter of the last accepted packet
    std::uint8_t discontinuity = 0;
    std::uint16_t stream_type = 0;  // fixed when the demuxing thread starts
    std::unique_ptr<std::uint8_t[]> payload{new std::uint8_t[kCapacity]};
    // False until a PES start with a PTS; false again after a continuity break.
    bool sync = false;

    // Empties the packet (after it was emitted or dropped).
    void Reset() noexcept {
        size = 0;
        discontinuity = 0;
        pts_present = 0;
        expected = 0;
        pts = 0;
    }
    // Back to the state at the demuxing thread's start.
    void Clear() noexcept {
        Reset();
        cc = 0;
        sync = false;
    }
    // The payload bytes held: size, but no more than the buffer.
    std::int32_t Held() const noexcept { return size < kCapacity ? size : kCapacity; }
    bool Oversized() const noexcept { return size > kCapacity; }
};

}  // namespace velvica
