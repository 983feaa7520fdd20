// Damaged streams received by the filter from a multicast group in the private network
// namespace (loopback only): every kind of damage in the table, including a sender that stops
// for ten seconds and comes back.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/damage/damage_expectations.h"
#include "tests/damage/damage_kinds.h"
#include "tests/damage/filter_run.h"
#include "tests/support/private_network.h"

namespace velvica::testing {
namespace {

class DamagedMulticastTest : public ::testing::TestWithParam<DamageKind> {
protected:
    void SetUp() override { VELVICA_REQUIRE_PRIVATE_NETWORK(); }
};

TEST_P(DamagedMulticastTest, FilterRecoversOrStopsAsDefined) {
    const DamageKind& kind = GetParam();
    ASSERT_FALSE(CleanDamageStream().bytes.empty());
    const DamagedStream damaged = kind.make(CleanDamageStream());
    // A group and port of its own per kind.
    const std::vector<DamageKind> kinds = DamageKinds();
    const auto index = static_cast<std::uint16_t>(
        std::find_if(kinds.begin(), kinds.end(),
                     [&](const DamageKind& k) { return k.name == kind.name; }) -
        kinds.begin());
    const std::string group = "239.61.0." + std::to_string(1 + index);
    const FilterRun run =
        RunThroughMulticast(damaged.feed, group.c_str(), static_cast<std::uint16_t>(6400 + index));
    ExpectDamageOutcome(kind, damaged, run);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedMulticastTest, ::testing::ValuesIn(DamageKinds()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velvica::testing
