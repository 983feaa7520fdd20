// Continuity counters and clock fields carried on from pass to pass.

#include "tools/velvica_stream/loop_rewriter.h"

#include "filter/demux/ts_packet.h"
#include "tools/velvica_stream/clock_fields.h"

namespace velvica::stream {

LoopRewriter::LoopRewriter(const std::array<PidContinuity, kPidCount>& continuity,
                           std::uint64_t passTicks)
    : pcrStep_(passTicks % kPcrModulus) {
    for (std::size_t pid = 0; pid < kPidCount; ++pid) {
        const PidContinuity& pidContinuity = continuity[pid];
        if (!pidContinuity.seen || pid == kNullPid)
            continue;
        // The first packet of the next pass follows the last of this one: its counter is one
        // more when it carries a payload, the same otherwise.
        const int next = pidContinuity.lastCc + (pidContinuity.firstHasPayload ? 1 : 0);
        ccStep_[pid] = static_cast<std::uint8_t>((next - pidContinuity.firstCc + 16) & 0x0F);
    }
}

void LoopRewriter::NextPass() {
    ++pass_;
    for (std::size_t pid = 0; pid < kPidCount; ++pid)
        ccOffset_[pid] = static_cast<std::uint8_t>((ccOffset_[pid] + ccStep_[pid]) & 0x0F);
    pcrShift_ = (pcrShift_ + pcrStep_) % kPcrModulus;
}

void LoopRewriter::Rewrite(std::uint8_t* packet) const {
    if (pass_ == 0 || packet[0] != demux::kTsSyncByte)
        return;
    const std::uint16_t pid = demux::PacketPid(packet);
    if (const std::uint8_t offset = ccOffset_[pid]; offset != 0) {
        packet[3] = static_cast<std::uint8_t>((packet[3] & 0xF0) | ((packet[3] + offset) & 0x0F));
    }
    if (pcrShift_ == 0)
        return;
    if (const int pcr = PcrOffset(packet); pcr >= 0)
        WritePcr(packet + pcr, ReadPcr(packet + pcr) + pcrShift_);
    const std::uint64_t stampShift = pcrShift_ / 300;
    const StampOffsets stamps = PesStampOffsets(packet);
    if (stamps.pts >= 0)
        WriteStamp(packet + stamps.pts, ReadStamp(packet + stamps.pts) + stampShift);
    if (stamps.dts >= 0)
        WriteStamp(packet + stamps.dts, ReadStamp(packet + stamps.dts) + stampShift);
}

}  // namespace velvica::stream
