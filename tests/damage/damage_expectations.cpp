// Expectations on a damaged run.

#include "tests/damage/damage_expectations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/damage/delivery_check.h"
#include "tests/damage/picture_decoding.h"
#include "tests/filter/reference_pes.h"

namespace velvica::testing {

namespace {

const std::vector<ReferencePes>& CleanVideo() {
    static const std::vector<ReferencePes> pes = [] {
        std::vector<ReferencePes> all = ReassemblePes(CleanDamageStream().bytes, kDamageVideoPid);
        std::erase_if(all, [](const ReferencePes& p) { return !p.complete; });
        return all;
    }();
    return pes;
}

}  // namespace

const LoopedStream& CleanDamageStream() {
    static const LoopedStream stream = LoopFixture(kDamageFixture, kDamagePasses);
    return stream;
}

void ExpectDamageOutcome(const DamageKind& kind, const DamagedStream& damaged,
                         const FilterRun& run) {
    ASSERT_TRUE(run.playing) << "the filter did not reach its play phase";
    ASSERT_GT(damaged.hits, 0u) << "the damage was not made";
    const std::vector<ReferencePes>& clean = CleanVideo();
    const std::vector<int> matched = MatchToClean(run.video, clean);
    const std::size_t damageFrom = FirstPesFrom(clean, damaged.damageAt);
    const std::size_t resumeFrom = FirstPesFrom(clean, damaged.resumeAt);
    // Until the damage the stream plays as it is.
    int lastBefore = -1;
    std::size_t after = 0;
    for (int index : matched) {
        if (index >= 0 && static_cast<std::size_t>(index) < damageFrom)
            lastBefore = std::max(lastBefore, index);
        after += index >= 0 && static_cast<std::size_t>(index) >= damageFrom ? 1 : 0;
    }
    EXPECT_GE(lastBefore + static_cast<int>(kGroupLength), static_cast<int>(damageFrom))
        << "the pictures before the damage did not come";
    // Packets moved off their grid are found again, and the bytes passed over counted.
    if (kind.offGrid) {
        EXPECT_GT(run.counters.sync_bytes_skipped, 0u);
    }

    const std::vector<bool> decoded = DecodeMpegVideo(run.video);
    if (kind.outcome == DamageOutcome::kNothingAfterward) {
        EXPECT_EQ(after, 0u) << "pictures from after the damage were delivered";
        EXPECT_NE(std::find(decoded.begin(), decoded.end(), true), decoded.end())
            << "the pictures before the damage do not decode";
        return;
    }
    EXPECT_EQ(CheckRecoveryWithinAGroup(run.video, matched, resumeFrom, kGroupLength), "");
    // Every group decodes from the one after the damage's start (or the gap) until the
    // stream's last pass, which a multicast run need not deliver whole.
    const std::size_t checkTo = FirstPesFrom(
        clean, CleanDamageStream().passPackets * static_cast<std::size_t>(kDamagePasses - 1));
    EXPECT_EQ(CheckEveryGroupDecodes(matched, decoded, GroupStarts(clean),
                                     resumeFrom + kGroupLength, checkTo),
              "");
    EXPECT_EQ(CheckTimesGoOn(run.video, matched, damageFrom), "");
}

}  // namespace velvica::testing
