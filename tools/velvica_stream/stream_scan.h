#pragma once

// One pass over a file's packets before it is sent: the PCRs that pace it (those of the
// first PID that carries one); per PID, the continuity counters at the file's start and end,
// from which the loop continues them; and how long the file's time stamps run, which a
// file without PCR must at least move on by each loop.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velvica::stream {

inline constexpr std::size_t kPidCount = 8192;
inline constexpr std::uint16_t kNullPid = 0x1FFF;

struct PcrPoint {
    std::size_t packet = 0;  // index of the packet in the file
    std::uint64_t pcr = 0;   // 27 MHz ticks, as written (wrapping at kPcrModulus)
};

struct PidContinuity {
    bool seen = false;
    std::uint8_t firstCc = 0;
    bool firstHasPayload = false;  // the first packet's counter counts (payload present)
    std::uint8_t lastCc = 0;
};

struct StreamScan {
    std::size_t packetCount = 0;
    std::optional<std::uint16_t> pcrPid;
    std::vector<PcrPoint> pcrs;  // of pcrPid, in file order
    std::array<PidContinuity, kPidCount> continuity{};
    // 90 kHz ticks: how long the decode times (DTS, else PTS) of the PID whose run longest
    // run, from the first to the end of the last PES packet (its length estimated from the
    // PID's steps and packet sizes); 0 without time stamps.
    std::uint64_t stampSpan = 0;
};

// `packets` holds whole 188-byte packets; packets without the sync byte are passed over.
StreamScan ScanStream(std::span<const std::uint8_t> packets);

}  // namespace velvica::stream
