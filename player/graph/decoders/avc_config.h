#pragma once
// The decoder configuration of H.264 delivered as "AVC1": samples of NAL units each behind
// a big-endian length, with the parameter sets in the MPEG2VIDEOINFO block's sequence
// header (each behind a 2-byte length) and the length size in its dwFlags. libavcodec takes
// that as an AVCDecoderConfigurationRecord ("avcC") in the extradata.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/media/media_type.h"

namespace velvica::player::graph {

// The sequence header bytes of an MPEG2VIDEOINFO type (empty for other types, and when the
// header claims more bytes than the block holds).
std::span<const std::uint8_t> SequenceHeaderOf(const CMediaType& type);

// The NAL length size of an AVC1 type: dwFlags when 1, 2 or 4, else 4.
int NalLengthSizeOf(const CMediaType& type);

// An avcC record from length-prefixed parameter sets, or empty when they hold no sequence
// parameter set.
std::vector<std::uint8_t> BuildAvcConfig(std::span<const std::uint8_t> parameterSets,
                                         int nalLengthSize);

}  // namespace velvica::player::graph
