// Packet due times from PCRs or from a bit rate.

#include "tools/velvica_stream/pcr_pacer.h"

#include <algorithm>

#include "tools/velvica_stream/clock_fields.h"
#include "tools/velvica_stream/ts_format.h"

namespace velvica::stream {

namespace {

// Turns a packet number into a due time. The factories fix the pass length, and FromPcrs also
// builds a table of points, one for each PCR; DueTicks then splits the number into pass and packet
// and lets TicksInPass interpolate. An empty table means even spacing over the pass. The lookups
// divide by the packet count, so they need at least one packet.
constexpr std::uint64_t kBitsPerPacket = kPacketSize * 8;

// Rounds up, never down, so a minimum pass length still holds: 301 becomes 600, and 600 stays.
std::uint64_t RoundUpToStampTick(std::uint64_t ticks) {
    return (ticks + 299) / 300 * 300;
}

}  // namespace

std::optional<PcrPacer> PcrPacer::FromPcrs(std::size_t packetCount, std::span<const PcrPoint> pcrs,
                                           std::uint64_t minimumPassTicks) {
    if (pcrs.size() < 2 || packetCount == 0)
        return std::nullopt;
    std::vector<std::uint64_t> intervals;
    std::vector<std::uint64_t> usable;
    for (std::size_t k = 1; k < pcrs.size(); ++k) {
        // The difference is taken modulo the PCR range, so a counter wrap gives the true short
        // interval, while a step back shows up as a huge one and fails the limit below.
        const std::uint64_t interval =
            (pcrs[k].pcr % kPcrModulus + kPcrModulus - pcrs[k - 1].pcr % kPcrModulus) % kPcrModulus;
        intervals.push_back(interval);
        if (interval > 0 && interval <= kMaxPcrInterval)
            usable.push_back(interval);
    }
    if (usable.empty())
        return std::nullopt;
    // The median, which a few odd intervals cannot pull away; with an even count it is the upper
    // of the middle two.
    std::nth_element(usable.begin(),
                     usable.begin() + static_cast<std::ptrdiff_t>(usable.size() / 2), usable.end());
    const std::uint64_t typical = usable[usable.size() / 2];

    // Times from the first PCR on, each discontinuity bridged by the typical interval.
    std::vector<Point> points{{pcrs.front().packet, 0}};
    for (std::size_t k = 1; k < pcrs.size(); ++k) {
        const std::uint64_t interval = intervals[k - 1];
        const bool own = interval > 0 && interval <= kMaxPcrInterval;
        points.push_back({pcrs[k].packet, points.back().ticks + (own ? interval : typical)});
    }
    // For 300 packets with PCRs at 10, 110 and 210, each 2,700,000 ticks apart, the last point is
    // at 5,400,000 and the pass lasts 8,100,000. The wrap then covers 100 packets in 2,700,000
    // ticks, and the lead is 270,000.
    const std::uint64_t passTicks =
        RoundUpToStampTick(std::max(points.back().ticks + typical, minimumPassTicks));
    PcrPacer pacer(packetCount, passTicks);
    pacer.wrapTicks_ = passTicks - points.back().ticks;
    pacer.wrapPackets_ = packetCount - points.back().packet + points.front().packet;
    // Packet 0 comes the share of the wrap interval of the packets before the first PCR
    // earlier than that PCR.
    const std::uint64_t lead = points.front().packet * pacer.wrapTicks_ / pacer.wrapPackets_;
    for (Point& point : points)
        point.ticks += lead;
    pacer.points_ = std::move(points);
    return pacer;
}

PcrPacer PcrPacer::FromRate(std::size_t packetCount, std::uint64_t bitsPerSecond) {
    bitsPerSecond = std::max<std::uint64_t>(bitsPerSecond, 1);
    // Floating point, because the product of packets, bits and clock rate can exceed 64 bits for a
    // huge file. 1000 packets at 4,000,000 bit/s take 10,152,000 ticks.
    const long double ticks = static_cast<long double>(packetCount) * kBitsPerPacket * kClockHz /
                              static_cast<long double>(bitsPerSecond);
    return Evenly(packetCount, static_cast<std::uint64_t>(ticks + 0.5L));
}

PcrPacer PcrPacer::Evenly(std::size_t packetCount, std::uint64_t passTicks) {
    // At least one tick goes in, so the pass is at least 300 ticks and BitsPerSecond never divides
    // by zero.
    return PcrPacer(packetCount, RoundUpToStampTick(std::max<std::uint64_t>(passTicks, 1)));
}

std::uint64_t PcrPacer::TicksInPass(std::size_t packet) const {
    if (points_.empty()) {
        return static_cast<std::uint64_t>(static_cast<long double>(packet) *
                                              static_cast<long double>(passTicks_) /
                                              static_cast<long double>(packetCount_) +
                                          0.5L);
    }
    const Point& first = points_.front();
    const Point& last = points_.back();
    // Same quotient as the lead in FromPcrs, so packet 0 lands on exactly 0. Counting back from
    // the first point keeps the unsigned difference from going negative.
    if (packet < first.packet)
        return first.ticks - (first.packet - packet) * wrapTicks_ / wrapPackets_;
    if (packet >= last.packet)
        return last.ticks + (packet - last.packet) * wrapTicks_ / wrapPackets_;
    // The first point after the packet, and the one before it.
    const auto after = std::upper_bound(
        points_.begin(), points_.end(), packet,
        [](std::size_t index, const Point& point) { return index < point.packet; });
    // The two checks above leave only packets from the first point up to just before the last, so
    // both neighbours exist.
    const Point& before = *(after - 1);
    return before.ticks + (packet - before.packet) * (after->ticks - before.ticks) /
                              (after->packet - before.packet);
}

std::uint64_t PcrPacer::DueTicks(std::uint64_t n) const {
    const std::uint64_t pass = n / packetCount_;
    const std::size_t packet = static_cast<std::size_t>(n % packetCount_);
    return pass * passTicks_ + TicksInPass(packet);
}

double PcrPacer::BitsPerSecond() const {
    return static_cast<double>(packetCount_) * kBitsPerPacket * kClockHz /
           static_cast<double>(passTicks_);
}

}  // namespace velvica::stream
