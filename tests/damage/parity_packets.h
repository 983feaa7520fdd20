#pragma once
// Packets of 204 bytes: each 188-byte packet followed by 16 parity bytes, as some head-ends
// and DVB equipment send them.

#include <cstddef>
#include <vector>

#include "tests/damage/looped_stream.h"

namespace velvica::testing {

inline constexpr std::size_t kParityPacket = 204;

// The stream's packets up to `fromPacket` as they are, the later ones with 16 parity bytes
// each, cut into datagrams of seven packets of their size.
std::vector<Bytes> DatagramsWithParityFrom(const Bytes& stream, std::size_t fromPacket);

}  // namespace velvica::testing
