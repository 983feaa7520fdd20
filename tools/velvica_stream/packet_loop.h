#pragma once

// A file's packets as one endless stream cut into datagrams: 7 packets (1316 bytes) each,
// the last packets of a pass and the first of the next sharing a datagram like any others,
// every packet rewritten for its pass, and each datagram due when its first packet is due.
// Sent once, the stream ends after the file's last packet (the last datagram may be short).

#include <cstddef>
#include <cstdint>
#include <span>

#include "tools/velvica_stream/loop_rewriter.h"
#include "tools/velvica_stream/pcr_pacer.h"
#include "tools/velvica_stream/ts_format.h"

namespace velvica::stream {

inline constexpr std::size_t kPacketsPerDatagram = 7;
inline constexpr std::size_t kDatagramSize = kPacketsPerDatagram * kPacketSize;

class PacketLoop {
public:
    // `packets`: the file's whole packets, at least one, kept alive by the caller.
    PacketLoop(std::span<const std::uint8_t> packets, PcrPacer pacer, LoopRewriter rewriter,
               bool loop);

    bool Ended() const { return !loop_ && next_ >= packetCount_; }
    // Due time of the next datagram, in 27 MHz ticks after the first one.
    std::uint64_t NextDueTicks() const { return pacer_.DueTicks(next_); }
    // Writes the next datagram into `out` and returns its size in bytes (0 once ended).
    std::size_t Next(std::span<std::uint8_t, kDatagramSize> out);

    std::uint64_t PacketsTaken() const { return next_; }
    // Passes begun: 1 during the first.
    std::uint64_t Passes() const { return rewriter_.Pass() + (next_ > 0 ? 1 : 0); }
    const PcrPacer& Pacer() const { return pacer_; }

private:
    std::span<const std::uint8_t> packets_;
    std::size_t packetCount_;
    PcrPacer pacer_;
    LoopRewriter rewriter_;
    bool loop_;
    std::uint64_t next_ = 0;  // packets taken so far, across passes
};

}  // namespace velvica::stream
