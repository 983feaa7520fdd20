// AVC1 decoder configuration from MPEG2VIDEOINFO.

#include "player/graph/decoders/avc_config.h"

#include <cstddef>

#include "platform/media/format_blocks.h"
#include "platform/media/media_guids.h"

namespace velvica::player::graph {

namespace {

// The parameter sets start at dwSequenceHeader itself and may run on past the end of the struct,
// so sizes are measured from this offset and not from sizeof.
constexpr std::size_t kSequenceHeaderOffset = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
constexpr std::uint8_t kNalSps = 7;
constexpr std::uint8_t kNalPps = 8;

// Writes each unit behind a 2-byte big-endian length: 300 bytes become 0x01 0x2C. The size fits,
// as the units were cut out by lengths of the same width.
void AppendUnits(std::vector<std::uint8_t>& out,
                 const std::vector<std::span<const std::uint8_t>>& units) {
    for (const auto& unit : units) {
        out.push_back(static_cast<std::uint8_t>(unit.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(unit.size() & 0xFF));
        out.insert(out.end(), unit.begin(), unit.end());
    }
}

}  // namespace

std::span<const std::uint8_t> SequenceHeaderOf(const CMediaType& type) {
    if (type.formattype != FORMAT_MPEG2Video)
        return {};
    const MPEG2VIDEOINFO* info = type.FormatAs<MPEG2VIDEOINFO>();
    if (info == nullptr || info->cbSequenceHeader == 0)
        return {};
    // Compared with what remains after the offset instead of added to it, so that a huge claimed
    // size cannot wrap around.
    if (info->cbSequenceHeader > type.FormatSize() - kSequenceHeaderOffset)
        return {};
    // The span points into the format block of `type` and is valid only while that block stays in
    // place.
    return {type.Format() + kSequenceHeaderOffset, info->cbSequenceHeader};
}

int NalLengthSizeOf(const CMediaType& type) {
    const MPEG2VIDEOINFO* info =
        type.formattype == FORMAT_MPEG2Video ? type.FormatAs<MPEG2VIDEOINFO>() : nullptr;
    if (info != nullptr && (info->dwFlags == 1 || info->dwFlags == 2 || info->dwFlags == 4))
        return static_cast<int>(info->dwFlags);
    return 4;
}

std::vector<std::uint8_t> BuildAvcConfig(std::span<const std::uint8_t> parameterSets,
                                         int nalLengthSize) {
    std::vector<std::span<const std::uint8_t>> sps;
    std::vector<std::span<const std::uint8_t>> pps;
    std::size_t pos = 0;
    while (pos + 2 <= parameterSets.size()) {
        const std::size_t length =
            static_cast<std::size_t>(parameterSets[pos]) << 8 | parameterSets[pos + 1];
        pos += 2;
        // A zero length or one that overruns the data ends the walk; the units gathered so far are
        // still used.
        if (length == 0 || length > parameterSets.size() - pos)
            break;
        const auto unit = parameterSets.subspan(pos, length);
        pos += length;
        // The low five bits of the first byte are the NAL unit type: 0x67 gives 7, 0x68 gives 8.
        const std::uint8_t kind = unit[0] & 0x1F;
        // Bytes 1 to 3 are read below, hence the minimum of four. The record counts sequence sets
        // in five bits, hence 31, and picture sets in one byte, hence 255.
        if (kind == kNalSps && unit.size() >= 4 && sps.size() < 31)
            sps.push_back(unit);
        else if (kind == kNalPps && pps.size() < 255)
            pps.push_back(unit);
    }
    if (sps.empty())
        return {};
    // Version, then profile, compatibility and level from the first sequence set. The reserved
    // high bits are ones: a length size of 4 gives 0xFF, one sequence set gives 0xE1.
    std::vector<std::uint8_t> config = {
        1,
        sps.front()[1],
        sps.front()[2],
        sps.front()[3],
        static_cast<std::uint8_t>(0xFC | ((nalLengthSize - 1) & 0x03)),
        static_cast<std::uint8_t>(0xE0 | sps.size())};
    AppendUnits(config, sps);
    config.push_back(static_cast<std::uint8_t>(pps.size()));
    AppendUnits(config, pps);
    return config;
}

}  // namespace velvica::player::graph
