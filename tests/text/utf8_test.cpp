// UTF-8 validation, counting and cutting.
#include <gtest/gtest.h>

#include "platform/text/utf8.h"

namespace velvica::text {
namespace {

TEST(Utf8, SanitizeReplacesEachInvalidByte) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},             // three bytes
        {"\xF0\x9F\x93\xBA", "\xF0\x9F\x93\xBA"},         // four bytes
        {"a\xFF" "b", "a?b"},                              // never valid
        {"\x80", "?"},                                     // stray continuation
        {"\xC3", "?"},                                     // truncated at the end
        {"\xE2\x82" "x", "??x"},                           // truncated in the middle
        {"\xC0\xAF", "??"},                                // overlong
        {"\xED\xA0\x80", "???"},                           // surrogate
        {"\xF4\x90\x80\x80", "????"},                      // past U+10FFFF
        {std::string("a\0b", 3), std::string("a\0b", 3)},  // NUL is a character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sanitize(c.in), c.out) << c.in;
        EXPECT_EQ(IsValid(c.in), c.in == c.out) << c.in;
        EXPECT_TRUE(IsValid(Sanitize(c.in)));
    }
}

TEST(Utf8, CountingAndCuttingNeverSplitACharacter) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xBA" "b";  // a é € 📺 b
    EXPECT_EQ(CountCodePoints(text), 5u);
    const std::size_t bytes[] = {0, 1, 3, 6, 10, 11, 11};
    for (std::size_t n = 0; n < std::size(bytes); ++n) {
        EXPECT_EQ(PrefixBytes(text, n), bytes[n]) << n;
        EXPECT_TRUE(IsValid(CutCodePoints(text, n))) << n;
    }
    EXPECT_EQ(CountCodePoints("\xFF\xFE"), 2u);
    EXPECT_EQ(CutCodePoints("\xFFxy", 2), "\xFFx");
}

}  // namespace
}  // namespace velvica::text
