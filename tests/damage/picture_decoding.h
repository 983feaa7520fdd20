#pragma once
// Whether the video a filter delivered still decodes: each sample's payload given to
// libavcodec's MPEG-2 video decoder in delivery order, as the player's decoder gets it.

#include <vector>

#include "tests/damage/filter_run.h"

namespace velvica::testing {

// For each sample, whether the decoder put out a picture that came from it (matched through
// the packet time stamp, so reordered pictures count for their own sample).
std::vector<bool> DecodeMpegVideo(const std::vector<DeliveredSample>& samples);

}  // namespace velvica::testing
