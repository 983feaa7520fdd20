#pragma once
// The checks every damaged run goes through, for the file source and for multicast alike:
// the filter played until the damage, and afterwards either recovered (a key picture within
// one group of pictures, a decodable picture in every later group, times that go on) or, as
// its behaviour defines for that damage, delivered nothing of the changed stream.

#include "tests/damage/damage_kinds.h"
#include "tests/damage/filter_run.h"
#include "tests/damage/looped_stream.h"

namespace velvica::testing {

// The clean stream every kind damages, made once.
const LoopedStream& CleanDamageStream();

void ExpectDamageOutcome(const DamageKind& kind, const DamagedStream& damaged,
                         const FilterRun& run);

}  // namespace velvica::testing
