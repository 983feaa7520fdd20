// Damaged streams read by the filter's file source: every kind of damage that can reach a
// file, in a table.

#include <gtest/gtest.h>

#include "tests/damage/damage_expectations.h"
#include "tests/damage/damage_kinds.h"
#include "tests/damage/filter_run.h"

namespace velvica::testing {
namespace {

std::vector<DamageKind> FileKinds() {
    std::vector<DamageKind> kinds = DamageKinds();
    std::erase_if(kinds, [](const DamageKind& kind) { return kind.multicastOnly; });
    return kinds;
}

class DamagedFileTest : public ::testing::TestWithParam<DamageKind> {};

TEST_P(DamagedFileTest, FilterRecoversOrStopsAsDefined) {
    const DamageKind& kind = GetParam();
    ASSERT_FALSE(CleanDamageStream().bytes.empty());
    const DamagedStream damaged = kind.make(CleanDamageStream());
    const FilterRun run = RunThroughFile(damaged.feed);
    ExpectDamageOutcome(kind, damaged, run);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedFileTest, ::testing::ValuesIn(FileKinds()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velvica::testing
