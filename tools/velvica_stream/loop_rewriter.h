#pragma once

// What changes in a file's packets when it is sent again and again as one endless stream:
// each PID's continuity counter goes on from where the previous pass left it (not from the
// file's own values), and every PCR, PTS and DTS moves on by the length of a pass times the
// number of passes before, wrapping at 33 bits, so that time never steps back at the loop
// point. The first pass goes out exactly as the file holds it; everything but those fields
// stays as it is in every pass.

#include <array>
#include <cstdint>

#include "tools/velvica_stream/stream_scan.h"

namespace velvica::stream {

class LoopRewriter {
public:
    // `passTicks`: the length of a pass in 27 MHz ticks, a multiple of 300 (PcrPacer).
    LoopRewriter(const std::array<PidContinuity, kPidCount>& continuity, std::uint64_t passTicks);

    // Changes a copy of one of the file's packets for the current pass.
    void Rewrite(std::uint8_t* packet) const;
    // The file starts again.
    void NextPass();
    std::uint64_t Pass() const { return pass_; }

private:
    std::array<std::uint8_t, kPidCount> ccStep_{};    // per pass, modulo 16
    std::array<std::uint8_t, kPidCount> ccOffset_{};  // of the current pass
    std::uint64_t pcrStep_ = 0;                       // 27 MHz ticks per pass
    std::uint64_t pcrShift_ = 0;                      // of the current pass, modulo 2^33 * 300
    std::uint64_t pass_ = 0;
};

}  // namespace velvica::stream
