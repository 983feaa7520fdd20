#pragma once
// One run of the source filter component on a damaged stream, as the player uses it: created
// by class identifier, fed from a file or from a multicast group in the private network, its
// video stream selected and its video output pin connected to a sink that keeps every sample.
// The run ends when everything sent has been demultiplexed and delivered; then the filter is
// stopped and released, which must not hang.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "filter/shell/kestrane_diagnostics.h"
#include "tests/damage/looped_stream.h"
#include "tests/filter/filter_harness.h"

namespace velvica::testing {

// One sample as the video pin delivered it; times in 100-ns units.
struct DeliveredSample {
    Bytes payload;
    std::int64_t start = 0;
    bool sync_point = false;
    bool discontinuity = false;
};

struct FilterRun {
    // The tables were found, the play phase began and the pin was connected.
    bool playing = false;
    std::vector<DeliveredSample> video;
    KestraneCounters counters;  // before the stop
    std::vector<GraphEvent> events;
};

// What to feed the filter.
struct DamageFeed {
    std::vector<Bytes> datagrams;
    // Multicast: sending stops for `pauseMs` before this datagram (none when past the end).
    std::size_t pauseBefore = std::numeric_limits<std::size_t>::max();
    int pauseMs = 0;
};

inline constexpr std::uint16_t kDamageVideoPid = 0x100;

// The datagrams joined into a file that the filter's file source reads.
FilterRun RunThroughFile(const DamageFeed& feed);
// The datagrams sent to `group`:`port` on loopback, the filter joined to it beforehand.
FilterRun RunThroughMulticast(const DamageFeed& feed, const char* group, std::uint16_t port);

}  // namespace velvica::testing
