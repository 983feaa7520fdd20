#pragma once

// The clock fields of one 188-byte transport-stream packet, found and changed in place: the
// PCR in the adaptation field and the PTS and DTS of a PES header that starts in the packet.

#include <cstddef>
#include <cstdint>

namespace velvica::stream {

// PTS and DTS count 90 kHz ticks in 33 bits; the PCR counts 27 MHz ticks (base * 300 +
// extension) and wraps together with them.
inline constexpr std::uint64_t kStampModulus = std::uint64_t{1} << 33;
inline constexpr std::uint64_t kPcrModulus = kStampModulus * 300;
inline constexpr std::uint64_t kClockHz = 27'000'000;

// Offset of the 6 PCR bytes within the packet, or -1 when the packet carries no PCR.
int PcrOffset(const std::uint8_t* packet) noexcept;

// The PCR at `field` in 27 MHz ticks; writing keeps the reserved bits.
std::uint64_t ReadPcr(const std::uint8_t* field) noexcept;
void WritePcr(std::uint8_t* field, std::uint64_t ticks) noexcept;

// Offsets of the 5-byte PTS and DTS fields of a PES header that begins in this packet and
// holds them whole; -1 where there is none (no unit start, a scrambled payload, a section
// instead of a PES packet, a stream without the optional header, a header cut by the packet
// end).
struct StampOffsets {
    int pts = -1;
    int dts = -1;
};
StampOffsets PesStampOffsets(const std::uint8_t* packet) noexcept;

// A 33-bit time stamp at `field`; writing keeps the 4-bit prefix and the marker bits.
std::uint64_t ReadStamp(const std::uint8_t* field) noexcept;
void WriteStamp(std::uint8_t* field, std::uint64_t value) noexcept;

}  // namespace velvica::stream
