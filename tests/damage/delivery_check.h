#pragma once
// What a run delivered, held against the undamaged stream: which of its video PES packets
// each sample is, where the groups of pictures begin, and the three checks of a stream that
// recovers from damage.

#include <cstddef>
#include <string>
#include <vector>

#include "tests/damage/filter_run.h"
#include "tests/filter/reference_pes.h"

namespace velvica::testing {

// For each sample, the index of the clean stream's PES packet with the same payload (the
// first one, in stream order, after the last sample matched), or -1 when its bytes are no
// clean packet's (damaged).
std::vector<int> MatchToClean(const std::vector<DeliveredSample>& samples,
                              const std::vector<ReferencePes>& clean);

// Indices of the clean PES packets that begin a group of pictures (a sequence header first).
std::vector<std::size_t> GroupStarts(const std::vector<ReferencePes>& clean);

// The first clean PES packet that starts at or after transport packet `packet`.
std::size_t FirstPesFrom(const std::vector<ReferencePes>& clean, std::size_t packet);

// Empty when the check holds, else what failed.
// The first key picture delivered from clean packet `first` on is within one group.
std::string CheckRecoveryWithinAGroup(const std::vector<DeliveredSample>& samples,
                                      const std::vector<int>& matched, std::size_t first,
                                      std::size_t groupLength);
// Every group that begins in [from, to) has a picture that decodes.
std::string CheckEveryGroupDecodes(const std::vector<int>& matched,
                                   const std::vector<bool>& decoded,
                                   const std::vector<std::size_t>& groups, std::size_t from,
                                   std::size_t to);
// From clean packet `first` on, no sample starts more than a second before one delivered
// earlier: time goes on across the damage.
std::string CheckTimesGoOn(const std::vector<DeliveredSample>& samples,
                           const std::vector<int>& matched, std::size_t first);

}  // namespace velvica::testing
