// Flipped bits and inserted garbage.

#include "tests/damage/byte_damage.h"

#include <algorithm>
#include <random>

#include "tests/damage/chance.h"

namespace velvica::testing {

// Damages a random selection of the datagrams in a range, in place, and returns how many were
// changed. Each function seeds its own generator, so equal arguments give equal damage; adding,
// removing or moving a draw changes the damage for every seed. A flipped bit keeps a datagram's
// length, while inserted garbage makes it longer.
std::size_t FlipBits(std::vector<Bytes>& datagrams, DatagramRange range, double percent,
                     std::uint32_t seed) {
    std::mt19937 random(seed);
    std::size_t flipped = 0;
    // A range may reach past the last datagram; if it starts there, nothing is changed.
    const std::size_t end = std::min(range.to, datagrams.size());
    for (std::size_t i = range.from; i < end; ++i) {
        Bytes& datagram = datagrams[i];
        // Empty datagrams are passed over before any draw, as the modulo below would divide by
        // zero.
        if (datagram.empty() || !Chance(random, percent))
            continue;
        // XOR with a single set bit always changes the byte, so each hit counted is real damage.
        datagram[random() % datagram.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        ++flipped;
    }
    return flipped;
}

std::size_t InsertGarbage(std::vector<Bytes>& datagrams, DatagramRange range, double percent,
                          std::size_t longest, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::size_t runs = 0;
    const std::size_t end = std::min(range.to, datagrams.size());
    for (std::size_t i = range.from; i < end; ++i) {
        Bytes& datagram = datagrams[i];
        if (!Chance(random, percent))
            continue;
        // `longest` must be at least 1, or the modulo divides by zero. With 700 the run has 1 to
        // 700 bytes.
        Bytes run(1 + random() % longest);
        for (std::uint8_t& byte : run)
            byte = static_cast<std::uint8_t>(random());
        // The extra 1 allows the end as a position, which also lets an empty datagram take a run.
        const std::size_t at = random() % (datagram.size() + 1);
        datagram.insert(datagram.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
        ++runs;
    }
    return runs;
}

}  // namespace velvica::testing
