#pragma once

// Reading the fixed header of one 188-byte transport-stream packet in place: PID, unit start,
// adaptation field control and where the payload begins.

#include <cstddef>
#include <cstdint>

namespace velvica::demux {

inline constexpr std::int32_t kTsPacketSize = 188;
inline constexpr std::uint8_t kTsSyncByte = 0x47;

inline constexpr std::uint16_t kPatPid = 0x0000;
inline constexpr std::uint16_t kSdtPid = 0x0011;

// 13-bit packet identifier.
inline std::uint16_t PacketPid(const std::uint8_t* packet) noexcept {
    return static_cast<std::uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
}

inline bool PayloadUnitStart(const std::uint8_t* packet) noexcept {
    return (packet[1] & 0x40) != 0;
}

// 1 = payload only, 2 = adaptation field only, 3 = both, 0 = reserved.
inline std::uint8_t AdaptationFieldControl(const std::uint8_t* packet) noexcept {
    return static_cast<std::uint8_t>((packet[3] >> 4) & 0x03);
}

inline std::uint8_t ContinuityCounter(const std::uint8_t* packet) noexcept {
    return static_cast<std::uint8_t>(packet[3] & 0x0F);
}

// Offset of the first payload byte within the packet, or -1 when the packet carries none:
// adaptation_field_control 0 or 2, or an adaptation field that fills (or claims to run past)
// the rest of the packet. A non-negative result is always below kTsPacketSize.
inline std::int32_t PayloadOffset(const std::uint8_t* packet) noexcept {
    const std::uint8_t control = AdaptationFieldControl(packet);
    if (control == 0 || control == 2)
        return -1;
    std::int32_t offset = 4;
    if (control == 3)
        offset += 1 + packet[4];
    return offset < kTsPacketSize ? offset : -1;
}

}  // namespace velvica::demux
