// Line breaking and placement of drawn text, with a measure of 10 pixels per byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/display/help_page.h"
#include "player/display/text_format.h"
#include "player/display/text_layout.h"

namespace velvica::player::display {
namespace {

// A laid out line that owns its text, so results can be compared and printed whole. The defaulted
// comparison checks all four fields.
struct Placed {
    std::string text;
    int x, y, width;
    bool operator==(const Placed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Placed& p) {
    return out << "\"" << p.text << "\" at " << p.x << "," << p.y << " width " << p.width;
}

std::vector<Placed> Layout(std::string_view text, Rect rect, std::uint32_t format) {
    const auto measure = [](std::string_view piece) {
        return static_cast<std::int32_t>(piece.size()) * 10;
    };
    TextLayoutResult result;
    LayoutText(text, rect, format, 20, measure, result);
    std::vector<Placed> out;
    for (std::size_t i = 0; i < result.count; ++i) {
        const TextLine& line = result.lines[i];
        out.push_back({std::string(line.text), line.x, line.y, line.width});
    }
    return out;
}

constexpr Rect kRect{100, 50, 300, 150};  // 200 wide, 100 high

TEST(DisplayTextLayout, AlignsEachLineHorizontally) {
    EXPECT_EQ(Layout("abcd", kRect, kTextLeft), (std::vector<Placed>{{"abcd", 100, 50, 40}}));
    // The free 160 pixels are halved: 100 + 80 = 180. To the right the line ends on the edge, 300
    // - 40 = 260.
    EXPECT_EQ(Layout("abcd", kRect, kTextCenter), (std::vector<Placed>{{"abcd", 180, 50, 40}}));
    EXPECT_EQ(Layout("abcd", kRect, kTextRight), (std::vector<Placed>{{"abcd", 260, 50, 40}}));
}

// The empty second line yields no entry but still takes its 20 pixels, so "cd" is at 90, not 70.
// CR LF counts as one break, and the final line feed adds no entry.
TEST(DisplayTextLayout, BreaksAtLineFeedsAndKeepsEmptyLinesInPlace) {
    EXPECT_EQ(
        Layout("ab\n\ncd\r\nef\n", kRect, kTextRight),
        (std::vector<Placed>{{"ab", 280, 50, 20}, {"cd", 280, 90, 20}, {"ef", 280, 110, 20}}));
}

// Three lines need 60 pixels, so the block starts at 150 - 60 = 90.
TEST(DisplayTextLayout, BottomPutsTheLastLineOnTheBottomEdge) {
    EXPECT_EQ(
        Layout("a\nbb\nccc", kRect, kTextRight | kTextBottom),
        (std::vector<Placed>{{"a", 290, 90, 10}, {"bb", 280, 110, 20}, {"ccc", 270, 130, 30}}));
}

TEST(DisplayTextLayout, SingleLineStopsAtTheFirstLineBreak) {
    EXPECT_EQ(Layout("Group\nrest", kRect, kTextRight | kTextSingleLine),
              (std::vector<Placed>{{"Group", 250, 50, 50}}));
}

TEST(DisplayTextLayout, WordBreakWrapsBetweenWords) {
    // Each word is 30 pixels, a space 10: "aaa bbb ccc" would be 110 > 100.
    const Rect narrow{0, 0, 100, 200};
    // The space at the break stays in the text of the line but not in its width: "aaa bbb " has 8
    // bytes yet measures 70. Counting it would shift right-aligned wrapped lines.
    EXPECT_EQ(Layout("aaa bbb ccc ddd", narrow, kTextWordBreak),
              (std::vector<Placed>{{"aaa bbb ", 0, 0, 70}, {"ccc ddd", 0, 20, 70}}));
}

// A word is never split: at 80 pixels it overruns the 50 available, and the next word starts a new
// line.
TEST(DisplayTextLayout, AWordLongerThanTheLineStaysWhole) {
    const Rect narrow{0, 0, 50, 200};
    EXPECT_EQ(Layout("abcdefgh ij", narrow, kTextWordBreak),
              (std::vector<Placed>{{"abcdefgh ", 0, 0, 80}, {"ij", 0, 20, 20}}));
}

TEST(DisplayTextLayout, NothingForEmptyText) {
    EXPECT_TRUE(Layout("", kRect, kTextLeft).empty());
    EXPECT_TRUE(Layout("\n", kRect, kTextLeft).empty());
}

// Lines beyond kMaxTextLines are dropped without an error.
TEST(DisplayTextLayout, VeryManyLinesAreCappedNotOverrun) {
    std::string many;
    for (int i = 0; i < 500; ++i) {
        many += "x\n";
    }
    EXPECT_EQ(Layout(many, kRect, kTextLeft).size(), kMaxTextLines);
}

TEST(DisplayTextLayout, HelpTextHasItsFifteenLines) {
    // 390 characters; with a wide rectangle only the line feeds break it.
    EXPECT_EQ(kHelpText.size(), 390u);
    // The longest possible line is 390 x 10 = 3900 pixels, far below the width given, so word
    // breaking cannot add lines. The first entry is at 20 because the text opens with an empty
    // line.
    const std::vector<Placed> lines = Layout(kHelpText, Rect{0, 0, 100000, 1000}, kTextWordBreak);
    ASSERT_EQ(lines.size(), 13u);  // 15 lines, 2 of them empty
    EXPECT_EQ(lines.front().text, "ESC : Main Menu ");
    EXPECT_EQ(lines.front().y, 20);
    EXPECT_EQ(lines.back().text, "Settings can be changed by editing \"settings.txt\"!");
    EXPECT_EQ(lines.back().y, 14 * 20);
}

}  // namespace
}  // namespace velvica::player::display
