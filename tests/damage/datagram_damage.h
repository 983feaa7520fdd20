#pragma once
// Damage a network does to whole datagrams: some lost, some delivered twice, some delivered
// out of order. Each touches only the datagrams with indices in [from, to), picks them with a
// fixed seed (the same damage every run) and returns how many it touched.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/damage/looped_stream.h"

namespace velvica::testing {

struct DatagramRange {
    std::size_t from = 0;
    std::size_t to = 0;
};

// Drops each datagram with probability `percent` / 100.
std::size_t LoseDatagrams(std::vector<Bytes>& datagrams, DatagramRange range, double percent,
                          std::uint32_t seed);
// Sends each datagram a second time, right after itself, with probability `percent` / 100.
std::size_t DuplicateDatagrams(std::vector<Bytes>& datagrams, DatagramRange range, double percent,
                               std::uint32_t seed);
// Swaps each datagram with its successor with probability `percent` / 100.
std::size_t ReorderDatagrams(std::vector<Bytes>& datagrams, DatagramRange range, double percent,
                             std::uint32_t seed);

}  // namespace velvica::testing
