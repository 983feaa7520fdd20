// Lost, repeated and swapped datagrams.

#include "tests/damage/datagram_damage.h"

#include <algorithm>
#include <random>
#include <utility>

#include "tests/damage/chance.h"

namespace velvica::testing {

// Survivors move into a new vector, so indices in `range` mean positions before any loss; later
// datagrams close up by the number lost. A `to` past the end does no harm.
std::size_t LoseDatagrams(std::vector<Bytes>& datagrams, DatagramRange range, double percent,
                          std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Bytes> kept;
    std::size_t lost = 0;
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        // The range test comes first, so a random draw is spent only on datagrams inside it.
        if (i >= range.from && i < range.to && Chance(random, percent)) {
            ++lost;
            continue;
        }
        kept.push_back(std::move(datagrams[i]));
    }
    datagrams = std::move(kept);
    return lost;
}

std::size_t DuplicateDatagrams(std::vector<Bytes>& datagrams, DatagramRange range, double percent,
                               std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Bytes> sent;
    std::size_t repeated = 0;
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        // Copied, not moved, because the repeat below reads the same datagram again.
        sent.push_back(datagrams[i]);
        if (i >= range.from && i < range.to && Chance(random, percent)) {
            sent.push_back(datagrams[i]);
            ++repeated;
        }
    }
    datagrams = std::move(sent);
    return repeated;
}

std::size_t ReorderDatagrams(std::vector<Bytes>& datagrams, DatagramRange range, double percent,
                             std::uint32_t seed) {
    std::mt19937 random(seed);
    std::size_t swapped = 0;
    // Clamped to the vector, and the loop stops one short of it, so both partners of a swap lie in
    // the range. A hit at 4 trades slots 4 and 5, and the next draw is for 6.
    const std::size_t end = std::min(range.to, datagrams.size());
    for (std::size_t i = range.from; i + 1 < end; ++i) {
        if (Chance(random, percent)) {
            std::swap(datagrams[i], datagrams[i + 1]);
            ++swapped;
            ++i;  // a datagram moves by one place at most
        }
    }
    return swapped;
}

}  // namespace velvica::testing
