// Destinations: udp:// multicast groups with a port, with or without "@"; anything else is
// refused with the reason.

#include <gtest/gtest.h>

#include <string>

#include "tools/velvica_stream/stream_address.h"

namespace velvica::stream {
namespace {

// Feeds destination strings through ParseStreamAddress and checks both outcomes: an accepted one
// prints back in a single normal form, a refused one carries a reason.
struct AddressCase {
    const char* text;
    const char* parsed;  // as printed back; nullptr when refused
};

class AddressParse : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressParse, GroupAndPortOrRefusal) {
    const AddressCase& c = GetParam();
    const ParsedAddress parsed = ParseStreamAddress(c.text);
    if (c.parsed == nullptr) {
        // The wording of the reason is left open here; it only has to be there.
        EXPECT_FALSE(parsed.address) << c.text;
        EXPECT_FALSE(parsed.error.empty());
    } else {
        // Stops the test on a refusal, as the next line reads through the address.
        ASSERT_TRUE(parsed.address) << c.text << ": " << parsed.error;
        EXPECT_EQ(parsed.address->Text(), c.parsed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressParse,
    ::testing::Values(
        AddressCase{"udp://@239.1.2.3:1234", "udp://239.1.2.3:1234"},
        AddressCase{"udp://239.1.2.3:1", "udp://239.1.2.3:1"},
        AddressCase{"udp://224.0.0.1:65535", "udp://224.0.0.1:65535"},
        AddressCase{"udp://@239.1.2.3", nullptr}, AddressCase{"udp://@239.1.2.3:", nullptr},
        AddressCase{"udp://@239.1.2.3:0", nullptr}, AddressCase{"udp://@239.1.2.3:65536", nullptr},
        AddressCase{"udp://@239.1.2.3:12x", nullptr}, AddressCase{"udp://@239.1.2:1234", nullptr},
        AddressCase{"udp://@127.0.0.1:1234", nullptr},
        AddressCase{"udp://@240.0.0.1:1234", nullptr},
        AddressCase{"rtp://@239.1.2.3:1234", nullptr}, AddressCase{"239.1.2.3:1234", nullptr}));

}  // namespace
}  // namespace velvica::stream
