#pragma once
// The kinds of damage live streams meet, each applied to a looped fixture stream from its
// second pass on (the first pass stays clean, so that the filter finds the tables), and what
// the filter's behaviour makes of each: it recovers, or (where the stream changes in a way
// the filter fixes at the start) it delivers nothing of the changed stream and still stops
// cleanly.

#include <cstddef>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "tests/damage/filter_run.h"
#include "tests/damage/looped_stream.h"

namespace velvica::testing {

enum class DamageOutcome {
    kRecovers,          // pictures keep coming and decoding after the damage
    kNothingAfterward,  // nothing of the stream after the damage is delivered
};

// A damaged stream and where, in packets of the clean stream, its damage lies.
struct DamagedStream {
    DamageFeed feed;
    std::size_t damageAt = 0;   // the first damaged packet
    std::size_t resumeAt = 0;   // the stream goes on from here (past a gap; else damageAt)
    std::size_t damageEnd = 0;  // the damage ends here; clean from here to the end
    std::size_t hits = 0;       // damage events made (datagrams touched, sections rewritten)
};

struct DamageKind {
    std::string name;
    DamageOutcome outcome = DamageOutcome::kRecovers;
    bool multicastOnly = false;
    // The damage moves packets off their 188-byte grid.
    bool offGrid = false;
    std::function<DamagedStream(const LoopedStream&)> make;
};

// The stream every kind damages: mpeg2_sd_4x3.ts (GOP of 12) five times over.
inline constexpr const char* kDamageFixture = "mpeg2_sd_4x3.ts";
inline constexpr int kDamagePasses = 5;
inline constexpr std::size_t kGroupLength = 12;

std::vector<DamageKind> DamageKinds();

// Test output names a kind by its name.
inline void PrintTo(const DamageKind& kind, std::ostream* out) {
    *out << kind.name;
}

}  // namespace velvica::testing
