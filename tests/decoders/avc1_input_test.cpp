// H.264 delivered as AVC1 (NAL units behind 4-byte lengths, parameter sets in the
// MPEG2VIDEOINFO sequence header) decodes to the same pictures as the byte stream.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <span>
#include <vector>

#include "platform/media/format_blocks.h"
#include "platform/media/media_guids.h"
#include "player/graph/decoders/video_decoder.h"
#include "tests/decoders/decoder_harness.h"

namespace velvica::testing {
namespace {

using player::graph::CVideoDecoder;

// The NAL units of an Annex B byte stream, without start codes or trailing zeros.
std::vector<std::span<const std::uint8_t>> SplitNalUnits(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::span<const std::uint8_t>> units;
    // npos means that no start code has been seen yet; bytes before the first one belong to no
    // unit.
    std::size_t start = std::string::npos;
    // Cuts the zeros before `end`, which include the leading zero of a following 4-byte start
    // code. No data is lost, since a NAL unit does not end in a zero byte.
    const auto finish = [&](std::size_t end) {
        while (end > start && bytes[end - 1] == 0)
            --end;
        if (end > start)
            units.emplace_back(bytes.data() + start, end - start);
    };
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            if (start != std::string::npos)
                finish(i);
            // With 00 00 00 01 67 the match is at i = 1, so the unit starts at 4, on the 67. The 2
            // added here and the loop's own step continue the search from there.
            start = i + 3;
            i += 2;
        }
    }
    if (start != std::string::npos)
        finish(bytes.size());
    return units;
}

// Writes the length with the high byte first: 25 in two bytes is 00 19.
void AppendLength(std::vector<std::uint8_t>& out, std::size_t length, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(length >> shift));
}

TEST(Avc1InputTest, LengthPrefixedSamplesDecodeLikeTheByteStream) {
    const CapturedStream& annexB = CaptureStream("h264_small.ts", 0x100, true);
    ASSERT_FALSE(annexB.samples.empty());

    CapturedStream avc1;
    std::vector<std::uint8_t> parameterSets;
    for (const StreamSample& sample : annexB.samples) {
        // The copy keeps the times and flags, so both decoders get the same timing. `size` still
        // holds the byte stream's value, but the feeder goes by the payload.
        StreamSample converted = sample;
        converted.payload.clear();
        for (const auto unit : SplitNalUnits(sample.payload)) {
            const int kind = unit[0] & 0x1F;
            // Types 7 and 8 are the sequence and picture parameter sets. They recur through the
            // stream; the limit is tested before a set is added, so it stops the repeats but the
            // total can pass 200.
            if ((kind == 7 || kind == 8) && parameterSets.size() < 200) {
                AppendLength(parameterSets, unit.size(), 2);
                parameterSets.insert(parameterSets.end(), unit.begin(), unit.end());
            }
            AppendLength(converted.payload, unit.size(), 4);
            converted.payload.insert(converted.payload.end(), unit.begin(), unit.end());
        }
        avc1.samples.push_back(std::move(converted));
    }
    ASSERT_FALSE(parameterSets.empty());
    avc1.type.majortype = MEDIATYPE_Video;
    avc1.type.subtype = MEDIASUBTYPE_AVC1;
    // The sequence header runs on past the end of the declared struct, so the block is sized from
    // the field's offset plus the bytes that go there.
    constexpr std::size_t kHeaderAt = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    MPEG2VIDEOINFO& info =
        avc1.type.AllocFormat<MPEG2VIDEOINFO>(FORMAT_MPEG2Video, kHeaderAt + parameterSets.size());
    info.hdr = *annexB.type.FormatAs<VIDEOINFOHEADER2>();
    info.cbSequenceHeader = static_cast<std::uint32_t>(parameterSets.size());
    // For AVC1 this field gives the size of the length before each NAL unit, and must match the 4
    // passed to AppendLength for the payloads.
    info.dwFlags = 4;
    std::memcpy(reinterpret_cast<std::uint8_t*>(&info) + kHeaderAt, parameterSets.data(),
                parameterSets.size());

    ComPtr<IBaseFilter> byteStreamDecoder(new CVideoDecoder);
    ComPtr<IBaseFilter> avc1Decoder(new CVideoDecoder);
    // Payloads are kept in both runs because the pictures are compared byte for byte.
    const DecodeResult expected = FeedThrough(*byteStreamDecoder, annexB, {}, true);
    const DecodeResult result = FeedThrough(*avc1Decoder, avc1, {}, true);
    ASSERT_EQ(result.connectInput, S_OK);
    ASSERT_EQ(result.connectOutput, S_OK);
    // Has to stop the test on a mismatch, since the loop indexes both lists with the same `i`.
    ASSERT_EQ(result.samples.size(), expected.samples.size());
    for (std::size_t i = 0; i < result.samples.size(); ++i) {
        EXPECT_EQ(result.samples[i].start, expected.samples[i].start) << "picture " << i;
        EXPECT_TRUE(result.samples[i].payload == expected.samples[i].payload) << "picture " << i;
    }
}

}  // namespace
}  // namespace velvica::testing
