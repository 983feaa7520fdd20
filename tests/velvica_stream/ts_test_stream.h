#pragma once

// What the streamer's tests need around transport streams: the fixture files, a reader of
// the fields the streamer changes (written apart from the streamer's own, so that the two
// check each other), checks of a packet sequence as a player sees it, and small packets with
// PCRs and PES headers for hand-made streams.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velvica::stream::testing {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint64_t kWrap33 = std::uint64_t{1} << 33;

// tests/fixtures/NAME
std::string FixturePath(const std::string& name);
Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, std::span<const std::uint8_t> bytes);

// The fields of one packet the streamer may change.
struct PacketView {
    std::uint16_t pid = 0;
    bool hasPayload = false;
    std::uint8_t cc = 0;
    std::optional<std::uint64_t> pcrBase;  // 90 kHz part of the PCR
    std::optional<std::uint64_t> pts;
    std::optional<std::uint64_t> dts;
};
PacketView ViewPacket(const std::uint8_t* packet);

// The packet with its continuity counter, PCR, PTS and DTS bits cleared: what must stay the
// same from pass to pass.
Bytes MaskClockAndCounter(const std::uint8_t* packet);

// Checks of a run of packets as one stream: every PID's counter follows on (none of the null
// PID), and every PID's decode times (DTS, else PTS) and the PCRs move forward, by less than
// half the 33-bit range, across wraps. Each list names the first few faults found.
struct StreamCheck {
    std::vector<std::string> continuityFaults;
    std::vector<std::string> timeFaults;
    std::size_t pcrCount = 0;
    std::size_t stampCount = 0;
};
StreamCheck CheckStream(std::span<const std::uint8_t> packets);

// The rate the file's PCRs give it: bytes from the first PCR packet to the last over the time
// between them (PCRs of the first PCR PID, the 33-bit wrap taken into account).
double PcrRate(std::span<const std::uint8_t> packets);

// Hand-made packets. `cc` and `pid` as given; payload bytes 0xFF unless written.
Bytes PcrPacket(std::uint16_t pid, std::uint8_t cc, std::uint64_t pcr27MHz, bool payload = true);
Bytes PesStartPacket(std::uint16_t pid, std::uint8_t cc, std::optional<std::uint64_t> pts,
                     std::optional<std::uint64_t> dts);
Bytes PlainPacket(std::uint16_t pid, std::uint8_t cc);
Bytes Join(const std::vector<Bytes>& packets);

}  // namespace velvica::stream::testing
