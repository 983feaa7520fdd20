// Which files are transport streams that can be sent: 188-byte packets from the first byte
// (a partial packet at the end is left out); 192- and 204-byte packets and anything else are
// refused with the reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tools/velvica_stream/ts_format.h"

namespace velvica::stream {
namespace {

struct FormatCase {
    const char* name;
    std::size_t packetSize;  // 188, 192 or 204; 0: no packets
    std::size_t packets;
    std::size_t extraBytes;
    TsFormat expected;
};

class FormatCheck : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatCheck, ByTheSyncBytes) {
    const FormatCase& c = GetParam();
    std::vector<std::uint8_t> bytes(
        c.packets * std::max<std::size_t>(c.packetSize, 1) + c.extraBytes, 0x00);
    for (std::size_t i = 0; c.packetSize != 0 && i < c.packets; ++i)
        bytes[i * c.packetSize + (c.packetSize == 192 ? 4 : 0)] = 0x47;
    const TsFormatCheck check = CheckTsFormat(bytes);
    EXPECT_EQ(check.format, c.expected);
    if (c.expected == TsFormat::kPackets188) {
        EXPECT_EQ(check.packetCount, c.packets + c.extraBytes / 188);
        EXPECT_EQ(check.trailingBytes, c.extraBytes % 188);
    } else {
        EXPECT_FALSE(RefusalReason(check.format).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatCheck,
    ::testing::Values(FormatCase{"Packets188", 188, 10, 0, TsFormat::kPackets188},
                      FormatCase{"OnePacket", 188, 1, 0, TsFormat::kPackets188},
                      FormatCase{"TrailingPartialPacket", 188, 10, 100, TsFormat::kPackets188},
                      FormatCase{"Packets192", 192, 10, 0, TsFormat::kPackets192},
                      FormatCase{"Packets204", 204, 10, 0, TsFormat::kPackets204},
                      FormatCase{"ShorterThanAPacket", 0, 0, 187, TsFormat::kTooShort},
                      FormatCase{"Empty", 0, 0, 0, TsFormat::kTooShort},
                      FormatCase{"NoSync", 0, 0, 2000, TsFormat::kUnknown}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velvica::stream
