/*
 * Turns the window size, osdfactor and font metrics into the pixel positions, sizes and scales
 * stored in DisplayLayout. The work goes in two rounds: the panel, font heights and list sizes
 * come from the window alone, and the two Apply functions add what depends on the fonts created
 * from them. ApplyFontMetrics reads infoPanel, which must be set before. The functions keep no
 * state, and the rounding differs on purpose from value to value, so the helpers are not
 * interchangeable.
 */
#include "player/display/display_layout.h"

#include <cmath>

namespace velvica::player::display {
namespace {

// Truncation toward zero, as the layout's "trunc".
std::int32_t Trunc(double x) {
    return static_cast<std::int32_t>(std::trunc(x));
}

// For n of 0 or more: 389 has rest 9 and becomes 390, while 410 stays.
std::int32_t UpToMultipleOfTen(std::int32_t n) {
    const std::int32_t rest = n % 10;
    return rest == 0 ? n : n + (10 - rest);
}

std::int32_t AtLeastOne(std::int32_t n) {
    return n < 1 ? 1 : n;
}

}  // namespace

std::int32_t RoundHalfUp(double x) {
    // Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2, where std::round would
    // give -3.
    return static_cast<std::int32_t>(std::floor(x + 0.5));
}

std::int32_t MakeEven(std::int32_t n) {
    return n % 2 != 0 ? n + 1 : n;
}

Rect LayoutInfoPanel(std::int32_t width, std::int32_t height, std::int32_t osdfactor) {
    const double w = width;
    const double h = height;
    // osdfactor moves only the top edge; the bottom stays at 95% of the height. At height 1080 and
    // osdfactor 100 the top is trunc(909.36) = 909 and the bottom 1026, a panel 117 pixels high.
    return Rect{Trunc(0.05 * w), Trunc((0.95 - 0.108 * osdfactor / 100.0) * h), Trunc(0.95 * w),
                Trunc(0.95 * h)};
}

FontHeights ComputeFontHeights(std::int32_t height, std::int32_t osdfactor,
                               std::int32_t panelHeight) {
    const double h = height;
    const double k = osdfactor / 100.0;
    const double p = panelHeight;
    FontHeights heights;
    // The title ignores osdfactor and is not made even: height 1080 gives trunc(86.4) = 86.
    heights.title = Trunc(0.08 * h);
    heights.menu = MakeEven(RoundHalfUp(0.045 * h * k));
    heights.number = MakeEven(RoundHalfUp(0.6 * p));
    // Adding 0.4 rounds up only from a fraction of 0.6: a panel height of 117 gives floor(29.65) =
    // 29, made even to 30.
    heights.clock = MakeEven(static_cast<std::int32_t>(std::floor(0.25 * p + 0.4)));
    heights.stream = MakeEven(RoundHalfUp(0.18 * p));
    heights.name = MakeEven(RoundHalfUp(0.4 * p));
    heights.group = MakeEven(RoundHalfUp(0.3 * p));
    return heights;
}

void LayoutWindowParts(DisplayLayout& layout, std::int32_t width, std::int32_t height) {
    const double w = width;
    const double h = height;
    layout.windowWidth = static_cast<float>(width);
    layout.windowHeight = static_cast<float>(height);
    layout.menuIconPosition = {static_cast<float>(0.05 * w), static_cast<float>(0.15 * h - 20.0)};
    layout.backgroundScale = {static_cast<float>(w / 1024.0), static_cast<float>(h / 1024.0)};
}

std::array<Rect, 2> MenuItemRects(std::int32_t width, std::int32_t height,
                                  std::int32_t lineHeight) {
    const double h = height;
    const std::int32_t left = Trunc(0.6 * width);
    const std::int32_t top = Trunc(0.15 * h);
    // One empty line separates the entries. At height 1080 with a line height of 60 they span 162
    // to 222 and 282 to 342.
    return {Rect{left, top, width, Trunc(0.15 * h + lineHeight)},
            Rect{left, top + 2 * lineHeight, width, top + 3 * lineHeight}};
}

void ApplyFontMetrics(DisplayLayout& layout, std::int32_t width, std::int32_t height,
                      const FontMetrics& menu, const FontMetrics& number, const FontMetrics& clock,
                      const FontMetrics& name, const FontMetrics& group) {
    const double w = width;
    const double h = height;
    layout.menuLineHeight = menu.height;
    layout.numberIndent = 4 * AtLeastOne(number.averageCharWidth);
    // The indent is taken off on both sides: a panel 1728 wide with an indent of 140 leaves 1448.
    layout.panelTextWidth =
        (layout.infoPanel.right - layout.infoPanel.left) - 2 * layout.numberIndent;
    layout.nameCharWidth = AtLeastOne(name.averageCharWidth);
    layout.nameLineHeight = name.height;
    layout.groupCharWidth = AtLeastOne(group.averageCharWidth);
    layout.groupRightMargin = 8 * AtLeastOne(clock.averageCharWidth);
    layout.menuTitleRect = Rect{Trunc(0.05 * w), Trunc(0.8 * h), width, height};
    // The hint starts a fixed 260 pixels below the menu icon's position, so this offset has to
    // follow any change to menuIconPosition.
    layout.menuHintRect =
        Rect{Trunc(0.05 * w), Trunc(0.15 * h - 20.0) + 260, Trunc(0.5 * w), Trunc(0.8 * h)};
    layout.menuItemRects = MenuItemRects(width, height, layout.menuLineHeight);
    // A line height of 66 gives scale 1; the 10 extra pixels make the bar taller than the text
    // line.
    layout.menuBarScale = static_cast<float>((layout.menuLineHeight + 10) / 76.0);
    layout.menuBarPosition = {static_cast<float>(Trunc(0.6 * w) - 10),
                              static_cast<float>(Trunc(0.15 * h))};
}

// Height 1080 at osdfactor 100 gives a = 410.4, so height 410, width 390 (from 389.88) and rows of
// 41. The odd row height goes down to 40, not up as in MakeEven, so ten lines of that height still
// fit.
ListSizes ComputeListSizes(std::int32_t height, std::int32_t osdfactor) {
    const double a = 0.38 * height * osdfactor / 100.0;
    ListSizes sizes;
    sizes.height = UpToMultipleOfTen(static_cast<std::int32_t>(std::floor(a)));
    sizes.width = UpToMultipleOfTen(static_cast<std::int32_t>(std::floor(0.95 * a)));
    const std::int32_t rowHeight = sizes.height / 10;
    sizes.fontHeight = rowHeight % 2 != 0 ? rowHeight - 1 : rowHeight;
    return sizes;
}

void ApplyListMetrics(DisplayLayout& layout, std::int32_t width, std::int32_t height,
                      const ListSizes& sizes, const FontMetrics& listFont) {
    const double w = width;
    const double h = height;
    layout.listHeight = sizes.height;
    layout.listWidth = sizes.width;
    layout.listFontHeight = sizes.fontHeight;
    layout.listRowHeight = listFont.height;
    // A character width of 0 would divide by zero below; no font is narrower than a pixel.
    layout.listCharWidth = AtLeastOne(listFont.averageCharWidth);

    const std::int32_t x0 = Trunc(0.05 * w);
    const std::int32_t y0 = Trunc(0.05 * h);
    // The title strip is one font height tall and the rows start right below it: with y0 = 54 and
    // a font height of 40 it spans 54 to 94.
    layout.channelListRect = Rect{x0, y0, x0 + sizes.width, y0 + sizes.fontHeight};
    layout.listRowsRect =
        Rect{x0, y0 + sizes.fontHeight, x0 + sizes.width, y0 + sizes.fontHeight + sizes.height};
    layout.listNamesRect = layout.listRowsRect;
    layout.listNamesRect.left = x0 + 4 * layout.listCharWidth;
    layout.listOrigin = {static_cast<float>(0.05 * w),
                         static_cast<float>(0.05 * h + sizes.fontHeight)};
    // The background covers ten rows of the created font's height, which can differ from
    // sizes.height: rows of 40 give 400 / 32 = 12.5.
    layout.listBackgroundScale = {static_cast<float>(sizes.width / 32.0),
                                  static_cast<float>(10.0 * layout.listRowHeight / 32.0)};
    layout.listStripScale = {static_cast<float>(sizes.width / 32.0),
                             static_cast<float>(sizes.fontHeight / 32.0)};
    // A list narrower than the four number columns has room for no name characters.
    const std::int32_t chars =
        Trunc(static_cast<double>(sizes.width - 4 * layout.listCharWidth) / layout.listCharWidth);
    // A width of 390 with characters 18 wide leaves 318 pixels, or 17 whole characters.
    layout.listNameChars = chars < 0 ? 0 : chars;
}

}  // namespace velvica::player::display
