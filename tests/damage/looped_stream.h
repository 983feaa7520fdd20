#pragma once
// A fixture stream made long enough to be damaged in its middle: the file sent several times
// over as one endless stream would be (continuity counters and clock fields carried on), and
// cut into datagrams of seven packets as a head-end sends it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velvica::testing {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kTsPacket = 188;
inline constexpr std::size_t kPacketsPerDatagram = 7;

struct LoopedStream {
    Bytes bytes;                  // whole 188-byte packets
    std::size_t passPackets = 0;  // packets in one pass through the file
    int passes = 0;
};

// `passes` passes through the fixture file `name` (tests/fixtures); empty when it cannot be
// read.
LoopedStream LoopFixture(const std::string& name, int passes);

// `bytes` cut into datagrams of `packetsPerDatagram` packets of `packetSize` bytes (the last
// one may be shorter).
std::vector<Bytes> CutIntoDatagrams(const Bytes& bytes, std::size_t packetSize = kTsPacket,
                                    std::size_t packetsPerDatagram = kPacketsPerDatagram);

// The datagrams one after another.
Bytes Join(const std::vector<Bytes>& datagrams);

}  // namespace velvica::testing
