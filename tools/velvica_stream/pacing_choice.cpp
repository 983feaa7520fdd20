// Choosing between PCR, rate and time-stamp pacing.

#include "tools/velvica_stream/pacing_choice.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace velvica::stream {

// Picks the first pacing that applies, in the order given rate, PCRs, time stamps, default rate,
// and derives the clock shift separately. PCR pacing is worked out even when a rate overrides it,
// because its pass length still sets the shift.
PacingChoice ChoosePacing(const StreamScan& scan, std::optional<std::uint64_t> rate) {
    // From 90 kHz to 27 MHz ticks: a span of 90,000 becomes 27,000,000, one second either way.
    const std::uint64_t stampTicks = scan.stampSpan * 300;
    const std::optional<PcrPacer> byPcr =
        PcrPacer::FromPcrs(scan.packetCount, scan.pcrs, stampTicks);
    const char* noPcr = !scan.pcrPid           ? "has no PCR"
                        : scan.pcrs.size() < 2 ? "has a single PCR"
                                               : "has no usable PCR interval";
    char note[200] = {};
    std::optional<PcrPacer> pacer;
    if (rate) {
        pacer = PcrPacer::FromRate(scan.packetCount, *rate);
    } else if (byPcr) {
        pacer = byPcr;
    } else if (stampTicks > 0) {
        pacer = PcrPacer::Evenly(scan.packetCount, stampTicks);
        std::snprintf(note, sizeof note,
                      "%s: sent evenly over the %.3f s its time stamps run (%.0f bit/s; --rate "
                      "sets another)",
                      noPcr, static_cast<double>(pacer->PassTicks()) / 27e6,
                      pacer->BitsPerSecond());
    } else {
        pacer = PcrPacer::FromRate(scan.packetCount, kDefaultRate);
        std::snprintf(note, sizeof note,
                      "%s and no time stamps: sent at %" PRIu64 " bit/s (--rate sets another)",
                      noPcr, kDefaultRate);
    }
    // Without PCR timing the longer time wins: a 10 s pass over 12 s of time stamps shifts them by
    // 12 s, so they do not step back.
    const std::uint64_t shift =
        byPcr ? byPcr->PassTicks() : std::max(pacer->PassTicks(), stampTicks);
    return PacingChoice{std::move(*pacer), shift, note};
}

}  // namespace velvica::stream
