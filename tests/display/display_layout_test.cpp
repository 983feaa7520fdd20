// The layout arithmetic: information panel, font heights, menu rectangles and the channel list,
// with the figures for 1920 x 1080 and 1280 x 720 at osdfactor 100 and 50.
#include <gtest/gtest.h>

#include "player/display/display_layout.h"

namespace velvica::player::display {
namespace {

// Window size and osdfactor go in; the panel rectangle and font heights are the expected results.
// The members are filled by position, so their order must match the table below.
struct PanelCase {
    int width, height, osdfactor;
    Rect panel;
    FontHeights heights;
};

// googletest finds this through the namespace of PanelCase and uses it in failure messages;
// without it the raw bytes would be printed.
void PrintTo(const PanelCase& c, std::ostream* out) {
    *out << c.width << "x" << c.height << " osdfactor " << c.osdfactor;
}

class InfoPanelAndFonts : public ::testing::TestWithParam<PanelCase> {};

TEST_P(InfoPanelAndFonts, FollowTheWindowAndOsdFactor) {
    const PanelCase& c = GetParam();
    const Rect panel = LayoutInfoPanel(c.width, c.height, c.osdfactor);
    EXPECT_EQ(panel, c.panel);
    // Font heights depend on the panel's height, so the computed panel is passed on. A wrong panel
    // can therefore make this second check fail too.
    EXPECT_EQ(ComputeFontHeights(c.height, c.osdfactor, panel.bottom - panel.top), c.heights);
}

// The panel leaves 5% at the sides and below, with whole parts kept: for 724 x 600 the right edge
// is 0.95 x 724 = 687.8, so 687, and the bottom is 570. The first height, the title's, may be odd,
// as 57 shows.
INSTANTIATE_TEST_SUITE_P(
    Figures, InfoPanelAndFonts,
    ::testing::Values(
        // P = 117; menuFont from 48.6: 49, made even: 50.
        PanelCase{1920, 1080, 100, {96, 909, 1824, 1026}, {86, 50, 70, 30, 22, 48, 36}},
        // Half the panel's height share (0.054 H): P = 59; the title font keeps its size.
        PanelCase{1920, 1080, 50, {96, 967, 1824, 1026}, {86, 24, 36, 16, 12, 24, 18}},
        PanelCase{1280, 720, 100, {64, 606, 1216, 684}, {57, 32, 48, 20, 14, 32, 24}},
        PanelCase{724, 600, 100, {36, 505, 687, 570}, {48, 28, 40, 16, 12, 26, 20}}));

// A half goes up, and an odd height gains one pixel instead of losing one. Zero counts as even and
// stays zero.
TEST(DisplayLayoutRounding, HalvesRoundUpAndHeightsAreEven) {
    EXPECT_EQ(RoundHalfUp(48.6), 49);
    EXPECT_EQ(RoundHalfUp(48.5), 49);
    EXPECT_EQ(RoundHalfUp(48.49), 48);
    EXPECT_EQ(MakeEven(49), 50);
    EXPECT_EQ(MakeEven(50), 50);
    EXPECT_EQ(MakeEven(0), 0);
}

// The expected sizes stand in the order height, width, font height.
struct ListCase {
    int height, osdfactor;
    ListSizes sizes;
};

void PrintTo(const ListCase& c, std::ostream* out) {
    *out << "height " << c.height << " osdfactor " << c.osdfactor;
}

class ListSizesTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListSizesTest, AreMultiplesOfTenWithAnEvenFont) {
    EXPECT_EQ(ComputeListSizes(GetParam().height, GetParam().osdfactor), GetParam().sizes);
}

// Height and width go up to the next multiple of ten: for 720, a = 273.6 gives 273, then 280. The
// font figures match a tenth of that height, made even downwards: 410 gives 41, then 40, and 280
// gives 28. A window of height 1 yields zeros.
INSTANTIATE_TEST_SUITE_P(Figures, ListSizesTest,
                         ::testing::Values(
                             // a = 410.4: 410 stays, floor(389.88) = 389 -> 390, 41 -> 40.
                             ListCase{1080, 100, {410, 390, 40}},
                             // a = 205.2: 205 -> 210, 194 -> 200, 21 -> 20.
                             ListCase{1080, 50, {210, 200, 20}}, ListCase{720, 100, {280, 260, 28}},
                             ListCase{1, 100, {0, 0, 0}}));

TEST(DisplayLayoutMetrics, MenuAndPanelValuesFollowTheFontMetrics) {
    DisplayLayout layout;
    LayoutWindowParts(layout, 1920, 1080);
    // The panel has to be set before ApplyFontMetrics, since the panel text width below comes from
    // its width, 1824 - 96 = 1728.
    layout.infoPanel = LayoutInfoPanel(1920, 1080, 100);
    // Each pair is a font's height and average character width. Given by hand, they make the
    // results independent of installed fonts.
    ApplyFontMetrics(layout, 1920, 1080, /*menu*/ {50, 22}, /*number*/ {70, 30},
                     /*clock*/ {30, 17}, /*name*/ {48, 20}, /*group*/ {36, 15});

    EXPECT_EQ(layout.windowWidth, 1920.0f);
    EXPECT_EQ(layout.windowHeight, 1080.0f);
    EXPECT_EQ(layout.menuIconPosition, (FloatPoint{96.0f, 142.0f}));
    EXPECT_EQ(layout.backgroundScale, (FloatPoint{1.875f, 1080.0f / 1024.0f}));
    EXPECT_EQ(layout.menuLineHeight, 50);
    EXPECT_EQ(layout.numberIndent, 120);
    // The indent of 120 is taken off on both sides of the panel.
    EXPECT_EQ(layout.panelTextWidth, 1728 - 240);
    EXPECT_EQ(layout.nameCharWidth, 20);
    EXPECT_EQ(layout.nameLineHeight, 48);
    EXPECT_EQ(layout.groupCharWidth, 15);
    EXPECT_EQ(layout.groupRightMargin, 136);
    EXPECT_EQ(layout.menuTitleRect, (Rect{96, 864, 1920, 1080}));
    EXPECT_EQ(layout.menuHintRect, (Rect{96, 402, 960, 864}));
    // An item is one menu line high, 50 pixels, and the next begins two lines further down: 162,
    // then 262.
    EXPECT_EQ(layout.menuItemRects[0], (Rect{1152, 162, 1920, 212}));
    EXPECT_EQ(layout.menuItemRects[1], (Rect{1152, 262, 1920, 312}));
    // Compared with a small tolerance, because the quotient has no exact float value.
    EXPECT_FLOAT_EQ(layout.menuBarScale, 60.0f / 76.0f);
    EXPECT_EQ(layout.menuBarPosition, (FloatPoint{1142.0f, 162.0f}));
}

TEST(DisplayLayoutMetrics, ChannelListFollowsItsFont) {
    DisplayLayout layout;
    ApplyListMetrics(layout, 1920, 1080, ComputeListSizes(1080, 100), FontMetrics{40, 18});
    EXPECT_EQ(layout.listHeight, 410);
    EXPECT_EQ(layout.listWidth, 390);
    EXPECT_EQ(layout.listFontHeight, 40);
    EXPECT_EQ(layout.listRowHeight, 40);
    EXPECT_EQ(layout.listCharWidth, 18);
    // The title row is one font height tall, 54 + 40 = 94, and the channel rows start right below
    // it.
    EXPECT_EQ(layout.channelListRect, (Rect{96, 54, 486, 94}));
    EXPECT_EQ(layout.listRowsRect, (Rect{96, 94, 486, 504}));
    // Names start four character widths in, 96 + 4 x 18 = 168, leaving room for the number
    // columns.
    EXPECT_EQ(layout.listNamesRect, (Rect{168, 94, 486, 504}));
    EXPECT_EQ(layout.listOrigin, (FloatPoint{96.0f, 94.0f}));
    // The background covers ten whole rows of 40, so 400 pixels and not the list height of 410.
    EXPECT_EQ(layout.listBackgroundScale, (FloatPoint{390.0f / 32.0f, 400.0f / 32.0f}));
    EXPECT_EQ(layout.listStripScale, (FloatPoint{390.0f / 32.0f, 40.0f / 32.0f}));
    EXPECT_EQ(layout.listNameChars, 17);  // trunc((390 - 72) / 18)
}

TEST(DisplayLayoutMetrics, TinyWindowsNeitherDivideByZeroNorGoNegative) {
    DisplayLayout layout;
    layout.infoPanel = LayoutInfoPanel(8, 8, 100);
    ApplyFontMetrics(layout, 8, 8, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0});
    // These widths serve as divisors when texts are fitted, so metrics of zero must be raised to
    // at least 1.
    EXPECT_GE(layout.nameCharWidth, 1);
    EXPECT_GE(layout.groupCharWidth, 1);
    ApplyListMetrics(layout, 8, 8, ComputeListSizes(8, 100), FontMetrics{0, 0});
    EXPECT_EQ(layout.listCharWidth, 1);
    // Height 8 gives a list width of 10, and four number columns of width 1 leave 6 characters.
    EXPECT_EQ(layout.listNameChars, 6);  // (10 - 4) / 1
    ApplyListMetrics(layout, 8, 8, ListSizes{10, 10, 0}, FontMetrics{0, 5});
    // Four columns of width 5 take 20 of the 10 pixels; the negative rest must become 0.
    EXPECT_EQ(layout.listNameChars, 0);  // narrower than the number columns
}

}  // namespace
}  // namespace velvica::player::display
