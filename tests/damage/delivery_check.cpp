// Matching delivered samples to the clean stream, and the recovery checks.

#include "tests/damage/delivery_check.h"

#include <algorithm>

namespace velvica::testing {

namespace {

// Farther than any run of damage the tests make.
constexpr std::size_t kMatchWindow = 150;
// One second in 100-ns units: more than any reordering of pictures moves a time back.
constexpr std::int64_t kSecond = 10000000;

// The clean index a sample stands for: its own, or for a damaged one the last matched before.
int PositionOf(const std::vector<int>& matched, std::size_t sample) {
    // Tests before it decrements, so the unsigned index reaches 0 without wrapping: sample 2 looks
    // at 2, 1, 0.
    for (std::size_t i = sample + 1; i-- > 0;) {
        if (matched[i] >= 0)
            return matched[i];
    }
    return -1;
}

}  // namespace

std::vector<int> MatchToClean(const std::vector<DeliveredSample>& samples,
                              const std::vector<ReferencePes>& clean) {
    std::vector<int> matched(samples.size(), -1);
    // Moves only forward, so matched indices strictly rise and equal payloads from different
    // passes are told apart by their order alone.
    std::size_t next = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // A sample without a match leaves `next` where it was, so the one after it searches the
        // same window. With `next` at 40, indices 40 to 189 are compared.
        const std::size_t end = std::min(clean.size(), next + kMatchWindow);
        for (std::size_t j = next; j < end; ++j) {
            if (clean[j].payload == samples[i].payload) {
                matched[i] = static_cast<int>(j);
                next = j + 1;
                break;
            }
        }
    }
    return matched;
}

std::vector<std::size_t> GroupStarts(const std::vector<ReferencePes>& clean) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        const std::vector<std::uint8_t>& payload = clean[i].payload;
        // The size test must come first, since a payload may be shorter than the four bytes of the
        // start code.
        if (payload.size() >= 4 && payload[0] == 0x00 && payload[1] == 0x00 && payload[2] == 0x01 &&
            payload[3] == 0xB3)
            starts.push_back(i);
    }
    return starts;
}

// Returns `clean.size()` when no packet starts that late, so check the result before indexing with
// it.
std::size_t FirstPesFrom(const std::vector<ReferencePes>& clean, std::size_t packet) {
    for (std::size_t i = 0; i < clean.size(); ++i) {
        if (clean[i].first_packet >= packet)
            return i;
    }
    return clean.size();
}

std::string CheckRecoveryWithinAGroup(const std::vector<DeliveredSample>& samples,
                                      const std::vector<int>& matched, std::size_t first,
                                      std::size_t groupLength) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Damaged samples have no clean index to measure from and are passed over, as are those
        // before `first`. The first key picture left decides the result alone.
        if (matched[i] < 0 || static_cast<std::size_t>(matched[i]) < first ||
            !samples[i].sync_point)
            continue;
        const std::size_t late = static_cast<std::size_t>(matched[i]) - first;
        // The limit is inclusive: with `first` 30 and a group of 12, index 42 passes and 43 is
        // reported as 13 pictures late.
        if (late <= groupLength)
            return {};
        return "the first key picture after the damage is " + std::to_string(late) +
               " pictures after it";
    }
    return "no key picture was delivered after the damage";
}

std::string CheckEveryGroupDecodes(const std::vector<int>& matched,
                                   const std::vector<bool>& decoded,
                                   const std::vector<std::size_t>& groups, std::size_t from,
                                   std::size_t to) {
    std::vector<int> positions(matched.size(), -1);
    // Damaged samples inherit the position before them, so a picture decoded from one still counts
    // for its group: {5, -1, 7} becomes {5, 5, 7}. Those ahead of any match stay -1.
    for (std::size_t i = 0; i < matched.size(); ++i)
        positions[i] = matched[i] >= 0 ? matched[i] : (i > 0 ? positions[i - 1] : -1);
    std::string failed;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (groups[g] < from || groups[g] >= to)
            continue;
        // The last group has no successor to bound it, so it gets an end 1000 pictures on.
        const std::size_t end = g + 1 < groups.size() ? groups[g + 1] : groups[g] + 1000;
        bool any = false;
        for (std::size_t i = 0; i < matched.size() && !any; ++i) {
            const int at = positions[i];
            // `decoded` is indexed like `matched` and needs an entry for every sample. The
            // comparison is signed so that -1 falls below every group.
            any = decoded[i] && at >= static_cast<int>(groups[g]) && at < static_cast<int>(end);
        }
        if (!any)
            failed += (failed.empty() ? "no picture decodes in the groups at " : ", ") +
                      std::to_string(groups[g]);
    }
    return failed;
}

std::string CheckTimesGoOn(const std::vector<DeliveredSample>& samples,
                           const std::vector<int>& matched, std::size_t first) {
    std::int64_t latest = 0;
    bool after = false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Once set, this stays set, so later samples are checked whatever their own match.
        after = after || PositionOf(matched, i) >= static_cast<int>(first);
        // Compared with the highest start so far, including samples before the damage. With
        // `latest` at 50000000, a start of 40000000 passes and 39999999 fails.
        if (after && samples[i].start < latest - kSecond) {
            return "sample " + std::to_string(i) + " starts at " +
                   std::to_string(samples[i].start) + ", more than a second before " +
                   std::to_string(latest);
        }
        latest = std::max(latest, samples[i].start);
    }
    return {};
}

}  // namespace velvica::testing
