// Clock fields moved in place.

#include "tests/damage/clock_damage.h"

#include "filter/demux/ts_packet.h"
#include "tools/velvica_stream/clock_fields.h"

namespace velvica::testing {

// Steps through a stream in whole packets, either moving its clock fields or looking for a time
// stamp. Both functions ask PesStampOffsets where a packet's stamps are and take a negative offset
// as "none here". ShiftClock does not look at PIDs, so all streams move together and stay in step.
// A stamp from FirstPtsFrom can serve to work out the distance for ShiftClock.
void ShiftClock(Bytes& stream, std::size_t fromPacket, std::uint64_t ticks) {
    // An incomplete packet at the end is left alone, and a start past the end changes nothing.
    for (std::size_t at = fromPacket * kTsPacket; at + kTsPacket <= stream.size();
         at += kTsPacket) {
        std::uint8_t* packet = stream.data() + at;
        // The PCR runs at 27 MHz, 300 times the 90 kHz of the stamps: one second is 90000 ticks
        // there and 27000000 here.
        if (const int pcr = stream::PcrOffset(packet); pcr >= 0)
            stream::WritePcr(packet + pcr, stream::ReadPcr(packet + pcr) + ticks * 300);
        const stream::StampOffsets stamps = stream::PesStampOffsets(packet);
        if (stamps.pts >= 0)
            stream::WriteStamp(packet + stamps.pts, stream::ReadStamp(packet + stamps.pts) + ticks);
        if (stamps.dts >= 0)
            stream::WriteStamp(packet + stamps.dts, stream::ReadStamp(packet + stamps.dts) + ticks);
    }
}

std::optional<std::uint64_t> FirstPtsFrom(const Bytes& stream, std::uint16_t pid,
                                          std::size_t fromPacket) {
    for (std::size_t at = fromPacket * kTsPacket; at + kTsPacket <= stream.size();
         at += kTsPacket) {
        const std::uint8_t* packet = stream.data() + at;
        if (demux::PacketPid(packet) != pid)
            continue;
        // A packet of the right PID without a PTS, such as one in the middle of a PES packet, is
        // passed over.
        if (const stream::StampOffsets stamps = stream::PesStampOffsets(packet); stamps.pts >= 0)
            return stream::ReadStamp(packet + stamps.pts);
    }
    return std::nullopt;
}

}  // namespace velvica::testing
