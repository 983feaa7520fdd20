#pragma once
// Damage to the bytes inside datagrams: single bits flipped (a bad link), and runs of garbage
// written into a datagram at any offset (a broken head-end or a foreign sender), which moves
// the following packets off their 188-byte grid. Same range, seed and result as
// datagram_damage.h.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/damage/datagram_damage.h"
#include "tests/damage/looped_stream.h"

namespace velvica::testing {

// Flips one random bit in each datagram with probability `percent` / 100.
std::size_t FlipBits(std::vector<Bytes>& datagrams, DatagramRange range, double percent,
                     std::uint32_t seed);
// Inserts a run of 1 to `longest` random bytes at a random offset into each datagram with
// probability `percent` / 100.
std::size_t InsertGarbage(std::vector<Bytes>& datagrams, DatagramRange range, double percent,
                          std::size_t longest, std::uint32_t seed);

}  // namespace velvica::testing
