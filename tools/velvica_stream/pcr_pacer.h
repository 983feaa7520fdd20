#pragma once

// When each packet of a looping file is due, counted from the first packet sent: from the
// file's PCRs (packets between two PCRs spread evenly over the time between them), or evenly
// at a constant bit rate. A pass through the file lasts from the first PCR to the last plus one
// PCR interval (or longer, when the caller asks for more), so that the packets after the last
// PCR and before the first one fill that interval and the next pass's PCRs follow on without a
// gap or an overlap.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tools/velvica_stream/stream_scan.h"

namespace velvica::stream {

// Longest gap between two PCRs that still counts as the stream's own timing; longer ones,
// and backward steps, are discontinuities and are replaced by the typical interval.
inline constexpr std::uint64_t kMaxPcrInterval = 27'000'000;  // 1 s

class PcrPacer {
public:
    // Paced by the PCRs of one PID (in file order). No value when fewer than two PCRs, or no
    // interval between neighbours, are usable. A pass lasts at least `minimumPassTicks`: the
    // interval from the last PCR to the next pass's first grows to make up the difference.
    static std::optional<PcrPacer> FromPcrs(std::size_t packetCount, std::span<const PcrPoint> pcrs,
                                            std::uint64_t minimumPassTicks = 0);
    // Paced at `bitsPerSecond` (more than 0).
    static PcrPacer FromRate(std::size_t packetCount, std::uint64_t bitsPerSecond);
    // The packets spread evenly over a pass of `passTicks` (rounded up to a multiple of 300).
    static PcrPacer Evenly(std::size_t packetCount, std::uint64_t passTicks);

    // Due time of packet `n` of the endless stream (n counts on across passes), in 27 MHz
    // ticks after packet 0. Never decreases with n.
    std::uint64_t DueTicks(std::uint64_t n) const;
    // How long one pass takes, in 27 MHz ticks; a whole number of 90 kHz ticks (a multiple of
    // 300), so that it can shift PCRs and PTSs alike.
    std::uint64_t PassTicks() const { return passTicks_; }
    // The average rate of a pass.
    double BitsPerSecond() const;
    bool PacedByPcr() const { return !points_.empty(); }
    std::size_t PacketCount() const { return packetCount_; }

private:
    struct Point {
        std::size_t packet;
        std::uint64_t ticks;  // after packet 0 of the pass
    };

    PcrPacer(std::size_t packetCount, std::uint64_t passTicks)
        : packetCount_(packetCount), passTicks_(passTicks) {}
    std::uint64_t TicksInPass(std::size_t packet) const;

    std::size_t packetCount_;
    std::uint64_t passTicks_;
    // PCR pacing: the PCR packets, and the packets from the last PCR to the first one of the
    // next pass spread over wrapTicks_.
    std::vector<Point> points_;
    std::uint64_t wrapTicks_ = 0;
    std::size_t wrapPackets_ = 0;
};

}  // namespace velvica::stream
