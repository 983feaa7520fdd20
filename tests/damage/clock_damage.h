#pragma once
// Damage to a stream's clock: every PCR, PTS and DTS from one packet on moved by the same
// number of 90 kHz ticks, wrapping at 33 bits. Moved from the first packet by the distance of
// a chosen time stamp from 2^33, the clock wraps where that time stamp was; moved from a
// packet mid-stream, the clock jumps there.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tests/damage/looped_stream.h"

namespace velvica::testing {

// Moves the clock fields of the packets from index `fromPacket` on by `ticks` (90 kHz).
void ShiftClock(Bytes& stream, std::size_t fromPacket, std::uint64_t ticks);

// The PTS of the first PES packet of `pid` that starts at or after packet `fromPacket`.
std::optional<std::uint64_t> FirstPtsFrom(const Bytes& stream, std::uint16_t pid,
                                          std::size_t fromPacket);

}  // namespace velvica::testing
