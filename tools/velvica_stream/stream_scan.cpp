// The scan of a file's PCRs, continuity counters and time stamps.

#include "tools/velvica_stream/stream_scan.h"

#include <algorithm>
#include <map>
#include <optional>

#include "filter/demux/ts_packet.h"
#include "tools/velvica_stream/clock_fields.h"
#include "tools/velvica_stream/ts_format.h"

namespace velvica::stream {

namespace {

// Steps back, and forward steps of more than a minute, are discontinuities: they count as no
// time.
constexpr std::uint64_t kMaxStampStep = 60 * 90000;

// The decode times of one PID, followed across the 33-bit wrap, and the sizes of its PES
// packets (the payload bytes from one stamped unit start to the next).
class PidStamps {
public:
    void Stamp(std::uint64_t time) {
        if (started_) {
            const std::uint64_t step = (time + kStampModulus - last_) % kStampModulus;
            if (step > 0 && step <= kMaxStampStep) {
                span_ += step;
                shortestStep_ = std::min(step, shortestStep_.value_or(step));
                // The most time per byte any PES packet carried.
                if (bytes_ > 0 &&
                    (densestBytes_ == 0 || step * densestBytes_ > densestStep_ * bytes_)) {
                    densestStep_ = step;
                    densestBytes_ = bytes_;
                }
            }
        }
        started_ = true;
        last_ = time;
        bytes_ = 0;
    }
    void Payload(std::size_t bytes) {
        if (started_)
            bytes_ += bytes;
    }
    // First to last time stamp, and then as long as the last PES packet lasts: no longer than
    // the shortest step (a video frame, or a full PES packet of audio frames), nor than its
    // size at the most time per byte of the others (a last audio PES packet that holds fewer
    // frames).
    std::uint64_t Run() const {
        if (!shortestStep_)
            return 0;
        std::uint64_t last = *shortestStep_;
        if (densestBytes_ > 0)
            last = std::min(last, (bytes_ * densestStep_ + densestBytes_ - 1) / densestBytes_);
        return span_ + last;
    }

private:
    bool started_ = false;
    std::uint64_t last_ = 0;
    std::uint64_t span_ = 0;
    std::optional<std::uint64_t> shortestStep_;
    std::uint64_t bytes_ = 0;  // of the current PES packet
    std::uint64_t densestStep_ = 0;
    std::uint64_t densestBytes_ = 0;
};

}  // namespace

StreamScan ScanStream(std::span<const std::uint8_t> packets) {
    StreamScan scan;
    std::map<std::uint16_t, PidStamps> stamps;
    scan.packetCount = packets.size() / kPacketSize;
    for (std::size_t index = 0; index < scan.packetCount; ++index) {
        const std::uint8_t* packet = packets.data() + index * kPacketSize;
        if (packet[0] != demux::kTsSyncByte)
            continue;
        const std::uint16_t pid = demux::PacketPid(packet);
        PidContinuity& continuity = scan.continuity[pid];
        if (!continuity.seen) {
            continuity.seen = true;
            continuity.firstCc = demux::ContinuityCounter(packet);
            continuity.firstHasPayload = (demux::AdaptationFieldControl(packet) & 0x01) != 0;
        }
        continuity.lastCc = demux::ContinuityCounter(packet);

        if (const StampOffsets offsets = PesStampOffsets(packet); offsets.pts >= 0)
            stamps[pid].Stamp(ReadStamp(packet + (offsets.dts >= 0 ? offsets.dts : offsets.pts)));
        if (const std::int32_t payload = demux::PayloadOffset(packet); payload >= 0) {
            if (const auto entry = stamps.find(pid); entry != stamps.end())
                entry->second.Payload(static_cast<std::size_t>(kPacketSize - payload));
        }

        const int pcr = PcrOffset(packet);
        if (pcr < 0)
            continue;
        if (!scan.pcrPid)
            scan.pcrPid = pid;
        if (*scan.pcrPid == pid)
            scan.pcrs.push_back(PcrPoint{index, ReadPcr(packet + pcr)});
    }
    for (const auto& [pid, pidStamps] : stamps)
        scan.stampSpan = std::max(scan.stampSpan, pidStamps.Run());
    return scan;
}

}  // namespace velvica::stream
