// Tuning by typed number: what the information bar shows while digits are typed and what is
// tuned when timer 4 ends the entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shell/shell_test_support.h"

namespace velvica::player::testing {
namespace {

// Channels numbered as a channel list may number them, "5" and "05" both present.
std::vector<config::ChannelRecord> NumberedChannels() {
    // The position in this list is what tunedChannel refers to: "5" sits at 1 and "05" at 2. A
    // lookup that compared numeric values instead of text would mix the two up.
    const std::vector<std::string> numbers = {"1", "5", "05", "12", "123", "7"};
    auto channels = MakeChannels(static_cast<int>(numbers.size()),
                                 {"Films", "News", "News", "Films", "News", "News"});
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        channels[i].number = numbers[i];
    }
    return channels;
}

struct DigitCase {
    std::vector<std::uint32_t> keys;
    std::string shown;  // the information bar's number while and after typing
    int tunedChannel;   // -1 = nothing tuned
};

class DigitEntryCases : public ::testing::TestWithParam<DigitCase> {};

TEST_P(DigitEntryCases, TypedNumberIsShownAndTuned) {
    const DigitCase& c = GetParam();
    ShellHarness h(NumberedChannels(), {"All", "Films", "News"});
    h.ShowTelevision(true);
    // Leaving "All" first makes the later switch back to "All" visible in the title.
    h.Key(VK_RIGHT);  // group "Films" is shown
    for (const std::uint32_t key : c.keys) {
        h.Key(key);
        // Checked after each key, so a digit that no longer fits must leave the entry timer at one
        // second too.
        EXPECT_EQ(h.window.Period(kTimerDigits), 1000u);
        EXPECT_TRUE(h.Display().infoVisible);
    }
    EXPECT_EQ(h.Display().numberText, c.shown);
    EXPECT_TRUE(h.playback.opened.empty()) << "nothing is tuned before the timer fires";

    h.Fire(kTimerDigits);
    EXPECT_FALSE(h.window.Running(kTimerDigits));
    EXPECT_FALSE(h.state.navigation.digitEntryActive);
    if (c.tunedChannel < 0) {
        EXPECT_TRUE(h.playback.opened.empty());
        EXPECT_EQ(h.Display().numberText, c.shown) << "the digits stay on screen";
        EXPECT_EQ(h.Display().listTitle, "Films") << "the list is left as it was";
        return;
    }
    const std::string address = "239.0.0." + std::to_string(c.tunedChannel + 1);
    EXPECT_EQ(h.playback.opened, (std::vector<OpenedChannel>{{address, 5000}}));
    // The list switches to "All" with the tuned channel highlighted.
    EXPECT_EQ(h.Display().listTitle, "All");
    EXPECT_EQ(h.state.navigation.currentPosition, static_cast<std::uint32_t>(c.tunedChannel));
    // listHighlight indexes the displayed rows while currentPosition indexes the group, so the row
    // is turned into a name before comparing.
    EXPECT_EQ(h.ListNames()[static_cast<std::size_t>(h.Display().listHighlight)],
              "Channel " + std::to_string(c.tunedChannel + 1));
}

constexpr std::uint32_t Digit(int d) {
    return VK_0 + static_cast<std::uint32_t>(d);
}
constexpr std::uint32_t Keypad(int d) {
    return VK_NUMPAD0 + static_cast<std::uint32_t>(d);
}

// The second case mixes both key ranges and types a fourth digit, which is dropped: 1, 2, 3, 4
// stays "123". "99" matches no channel, hence -1.
INSTANTIATE_TEST_SUITE_P(
    Numbers, DigitEntryCases,
    ::testing::Values(DigitCase{{Digit(1), Digit(2)}, "12", 3},
                      DigitCase{{Digit(1), Keypad(2), Digit(3), Digit(4)}, "123", 4},
                      DigitCase{{Keypad(0), Keypad(5)}, "05", 2}, DigitCase{{Digit(5)}, "5", 1},
                      DigitCase{{Digit(9), Digit(9)}, "99", -1}));

TEST(DigitEntry, ANewEntryStartsAfterTheTimerFired) {
    ShellHarness h(NumberedChannels(), {"All", "Films", "News"});
    h.Keys({Digit(1), Digit(2)});
    h.Fire(kTimerDigits);
    h.Keys({Digit(7)});
    EXPECT_EQ(h.Display().numberText, "7");
    EXPECT_EQ(h.state.navigation.typedDigits, "7");
    h.Fire(kTimerDigits);
    EXPECT_EQ(h.playback.opened.back().address, "239.0.0.6");
}

}  // namespace
}  // namespace velvica::player::testing
