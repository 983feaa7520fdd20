#pragma once
// A head-end that re-maps a programme mid-stream: from one packet on, the programme's
// elementary streams travel on other PIDs, and its PMT announces them with a new
// version_number (and a correct CRC_32).

#include <cstddef>
#include <cstdint>

#include "tests/damage/looped_stream.h"

namespace velvica::testing {

// Moves each elementary stream of the programme whose PMT is on `pmtPid` (and the PCR PID) to
// its PID + `shift`, from packet `fromPacket` on. Returns the PMT sections rewritten; 0 when
// no PMT section fits whole in a packet.
std::size_t MoveProgramPids(Bytes& stream, std::size_t fromPacket, std::uint16_t pmtPid,
                            std::uint16_t shift);

}  // namespace velvica::testing
