// The table of damage kinds.

#include "tests/damage/damage_kinds.h"

#include "tests/damage/byte_damage.h"
#include "tests/damage/clock_damage.h"
#include "tests/damage/datagram_damage.h"
#include "tests/damage/parity_packets.h"
#include "tests/damage/program_change.h"

namespace velvica::testing {

namespace {

constexpr std::uint16_t kPmtPid = 0x1000;
constexpr std::uint64_t kStampModulus = std::uint64_t{1} << 33;
constexpr std::uint64_t kTicksPerSecond = 90000;

// The damage runs from the second pass to the end of the fourth; the fifth is clean.
DamagedStream Region(const LoopedStream& clean) {
    DamagedStream damaged;
    damaged.damageAt = clean.passPackets;
    damaged.resumeAt = damaged.damageAt;
    damaged.damageEnd = clean.passPackets * static_cast<std::size_t>(clean.passes - 1);
    return damaged;
}

DatagramRange DatagramsOf(const DamagedStream& damaged) {
    return {damaged.damageAt / kPacketsPerDatagram, damaged.damageEnd / kPacketsPerDatagram};
}

// A kind that damages the datagrams of the region.
std::function<DamagedStream(const LoopedStream&)> OnDatagrams(
    std::function<std::size_t(std::vector<Bytes>&, DatagramRange)> damage) {
    return [damage](const LoopedStream& clean) {
        DamagedStream damaged = Region(clean);
        damaged.feed.datagrams = CutIntoDatagrams(clean.bytes);
        damaged.hits = damage(damaged.feed.datagrams, DatagramsOf(damaged));
        return damaged;
    };
}

// A kind that changes the stream's bytes from the region's start on.
std::function<DamagedStream(const LoopedStream&)> OnBytes(
    std::function<std::size_t(Bytes&, const DamagedStream&)> damage) {
    return [damage](const LoopedStream& clean) {
        DamagedStream damaged = Region(clean);
        Bytes bytes = clean.bytes;
        damaged.hits = damage(bytes, damaged);
        // One change at one point: the stream after it is undamaged again.
        damaged.damageEnd = damaged.damageAt;
        damaged.feed.datagrams = CutIntoDatagrams(bytes);
        return damaged;
    };
}

}  // namespace

std::vector<DamageKind> DamageKinds() {
    std::vector<DamageKind> kinds;
    kinds.push_back({"OnePercentDatagramLoss", DamageOutcome::kRecovers, false, false,
                     OnDatagrams([](std::vector<Bytes>& datagrams, DatagramRange range) {
                         return LoseDatagrams(datagrams, range, 1.0, 11);
                     })});
    kinds.push_back({"DuplicatedDatagrams", DamageOutcome::kRecovers, false, false,
                     OnDatagrams([](std::vector<Bytes>& datagrams, DatagramRange range) {
                         return DuplicateDatagrams(datagrams, range, 2.0, 12);
                     })});
    kinds.push_back({"ReorderedDatagrams", DamageOutcome::kRecovers, false, false,
                     OnDatagrams([](std::vector<Bytes>& datagrams, DatagramRange range) {
                         return ReorderDatagrams(datagrams, range, 2.0, 13);
                     })});
    kinds.push_back({"BitFlips", DamageOutcome::kRecovers, false, false,
                     OnDatagrams([](std::vector<Bytes>& datagrams, DatagramRange range) {
                         return FlipBits(datagrams, range, 10.0, 14);
                     })});
    kinds.push_back({"GarbageRuns", DamageOutcome::kRecovers, false, true,
                     OnDatagrams([](std::vector<Bytes>& datagrams, DatagramRange range) {
                         return InsertGarbage(datagrams, range, 5.0, 700, 15);
                     })});
    // The clock moved from the start, so that it passes 2^33 at the region's start.
    kinds.push_back({"PtsWrap", DamageOutcome::kRecovers, false, false,
                     OnBytes([](Bytes& bytes, const DamagedStream& damaged) -> std::size_t {
                         const auto pts = FirstPtsFrom(bytes, kDamageVideoPid, damaged.damageAt);
                         if (!pts)
                             return 0;
                         ShiftClock(bytes, 0, kStampModulus - *pts);
                         return 1;
                     })});
    kinds.push_back({"PtsJump", DamageOutcome::kRecovers, false, false,
                     OnBytes([](Bytes& bytes, const DamagedStream& damaged) -> std::size_t {
                         ShiftClock(bytes, damaged.damageAt, 20 * kTicksPerSecond);
                         return 1;
                     })});
    // Stream types and PIDs are fixed when the tables are first complete, and the filter
    // does not read the PMT again: the programme on its new PIDs is not delivered.
    kinds.push_back({"PmtChangesVersionAndPids", DamageOutcome::kNothingAfterward, false, false,
                     OnBytes([](Bytes& bytes, const DamagedStream& damaged) {
                         return MoveProgramPids(bytes, damaged.damageAt, kPmtPid, 0x100);
                     })});
    // 188-byte packets are the only size the filter takes.
    kinds.push_back({"PacketsOf204Bytes", DamageOutcome::kNothingAfterward, false, true,
                     [](const LoopedStream& clean) {
                         DamagedStream damaged = Region(clean);
                         // From a datagram's start: the head-end changes its packets there.
                         damaged.damageAt =
                             damaged.damageAt / kPacketsPerDatagram * kPacketsPerDatagram;
                         damaged.resumeAt = damaged.damageAt;
                         damaged.feed.datagrams =
                             DatagramsWithParityFrom(clean.bytes, damaged.damageAt);
                         damaged.damageEnd = clean.bytes.size() / kTsPacket;
                         damaged.hits = 1;
                         return damaged;
                     }});
    // The head-end stops for 10 s; what it would have sent meanwhile is gone (half a pass of
    // the stream here), and its clock has run on by 10 s when it comes back.
    kinds.push_back({"StopsForTenSeconds", DamageOutcome::kRecovers, true, false,
                     [](const LoopedStream& clean) {
                         DamagedStream damaged = Region(clean);
                         const std::size_t gap = clean.passPackets / 2 / kPacketsPerDatagram;
                         const std::size_t stop = damaged.damageAt / kPacketsPerDatagram;
                         Bytes bytes = clean.bytes;
                         damaged.resumeAt = (stop + gap) * kPacketsPerDatagram;
                         ShiftClock(bytes, damaged.resumeAt, 9 * kTicksPerSecond);
                         std::vector<Bytes> datagrams = CutIntoDatagrams(bytes);
                         datagrams.erase(
                             datagrams.begin() + static_cast<std::ptrdiff_t>(stop),
                             datagrams.begin() + static_cast<std::ptrdiff_t>(stop + gap));
                         damaged.feed.datagrams = std::move(datagrams);
                         damaged.feed.pauseBefore = stop;
                         damaged.feed.pauseMs = 10000;
                         damaged.damageEnd = damaged.resumeAt;
                         damaged.hits = 1;
                         return damaged;
                     }});
    return kinds;
}

}  // namespace velvica::testing
