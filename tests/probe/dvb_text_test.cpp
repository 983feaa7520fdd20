// Service names and language codes as the stream carries them, turned into the UTF-8 that
// kestrane-probe prints: character-table selectors skipped, UTF-8 kept, other bytes read as
// ISO 8859-1, and never a byte read past the field.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "tools/kestrane_probe/dvb_text.h"

namespace velvica::test {
namespace {

struct NameCase {
    const char* label;
    std::string field;  // the stored bytes; the rest of the 100-byte field is zero
    std::string want;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class DvbNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(DvbNameTest, BecomesUtf8) {
    const NameCase& c = GetParam();
    std::array<char, 100> field{};
    c.field.copy(field.data(), field.size());
    EXPECT_EQ(probe::DvbNameToUtf8(field), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DvbNameTest,
    ::testing::Values(
        NameCase{"Ascii", "Das Erste", "Das Erste"}, NameCase{"Empty", "", ""},
        NameCase{"Utf8Selector", "\x15Velvica Zwei \xC2\xB7 \xC3\x9C", "Velvica Zwei · Ü"},
        NameCase{"Latin1WithoutSelector", "Caf\xE9", "Café"},
        NameCase{"Iso8859Selector", std::string("\x10\x00\x01", 3) + "ZDF", "ZDF"},
        NameCase{"Iso8859SelectorOtherPart", std::string("\x10\x00\x09", 3) + "Ab\xE9", "Abé"},
        NameCase{"SingleByteSelector", "\x05M\xFCnchen", "München"},
        NameCase{"EncodingTypeSelector", "\x1F\x01Name", "Name"},
        NameCase{"SelectorOnly", "\x10", ""},
        NameCase{"ControlCodesDropped", "\x86News\x87 \x8A\xE9t\xE9", "News été"},
        NameCase{"StopsAtZero", std::string("ARD\0ZDF", 7), "ARD"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST(DvbName, FullFieldWithoutZeroStaysInside) {
    std::array<char, 100> field{};
    field.fill('x');
    EXPECT_EQ(probe::DvbNameToUtf8(field), std::string(100, 'x'));
}

TEST(Language, CodesAndEmpty) {
    EXPECT_EQ(probe::LanguageToUtf8({'d', 'e', 'u', '\0'}), "deu");
    EXPECT_EQ(probe::LanguageToUtf8({'\0', '\0', '\0', '\0'}), "");
    // Only the three letters count, whatever the fourth byte holds.
    EXPECT_EQ(probe::LanguageToUtf8({'e', 'n', 'g', 'x'}), "eng");
    EXPECT_EQ(probe::LanguageToUtf8({'\xE9', 'a', 'b', '\0'}),
              "\xC3\xA9"
              "ab");
}

}  // namespace
}  // namespace velvica::test
