#pragma once

// Every position, size, font height and scale factor of the display, derived from the client
// size and the "osdfactor" setting. The arithmetic lives in free functions so that each step can
// be checked on its own; LayoutDisplay of the display strings them together with the metrics of
// the fonts it creates.

#include <array>
#include <cstdint>

#include "player/shell/player_state.h"

namespace velvica::player::display {

struct FloatPoint {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const FloatPoint&) const = default;
};

// Pixel heights of the seven fonts whose size follows the window (the list font has its own).
struct FontHeights {
    std::int32_t title = 0;
    std::int32_t menu = 0;
    std::int32_t number = 0;
    std::int32_t clock = 0;
    std::int32_t stream = 0;
    std::int32_t name = 0;
    std::int32_t group = 0;
    bool operator==(const FontHeights&) const = default;
};

// What the layout needs to know of a created font.
struct FontMetrics {
    std::int32_t height = 0;            // text height (cell height) in pixels
    std::int32_t averageCharWidth = 0;  // pixels, at least 1
};

// The sizes of the channel list before its font exists.
struct ListSizes {
    std::int32_t height = 0;      // ten rows, a multiple of 10
    std::int32_t width = 0;       // a multiple of 10
    std::int32_t fontHeight = 0;  // even
    bool operator==(const ListSizes&) const = default;
};

struct DisplayLayout {
    float windowWidth = 0.0f;
    float windowHeight = 0.0f;
    Rect infoPanel{};
    FontHeights fontHeights{};
    std::int32_t menuLineHeight = 0;  // T
    std::int32_t numberIndent = 0;
    std::int32_t panelTextWidth = 0;
    std::int32_t nameCharWidth = 1;
    std::int32_t nameLineHeight = 0;
    std::int32_t groupCharWidth = 1;
    std::int32_t groupRightMargin = 0;
    FloatPoint menuIconPosition{};
    Rect menuTitleRect{};
    Rect menuHintRect{};
    std::array<Rect, 2> menuItemRects{};
    float menuBarScale = 0.0f;
    FloatPoint menuBarPosition{};
    FloatPoint backgroundScale{};
    // Channel list.
    std::int32_t listHeight = 0;
    std::int32_t listWidth = 0;
    std::int32_t listFontHeight = 0;
    std::int32_t listRowHeight = 0;
    std::int32_t listCharWidth = 1;
    Rect channelListRect{};
    Rect listRowsRect{};
    Rect listNamesRect{};
    FloatPoint listOrigin{};
    FloatPoint listBackgroundScale{};
    FloatPoint listStripScale{};
    std::int32_t listNameChars = 0;
};

// floor(x + 0.5).
std::int32_t RoundHalfUp(double x);
// n, or n + 1 when n is odd: font heights are made even.
std::int32_t MakeEven(std::int32_t n);

// The information panel: left trunc(0.05 W), top trunc((0.95 - 0.108 osdfactor / 100) H),
// right trunc(0.95 W), bottom trunc(0.95 H).
Rect LayoutInfoPanel(std::int32_t width, std::int32_t height, std::int32_t osdfactor);

// The font heights of the font table; `panelHeight` is the information panel's height.
FontHeights ComputeFontHeights(std::int32_t height, std::int32_t osdfactor,
                               std::int32_t panelHeight);

// Window size, menu icon position and background scale.
void LayoutWindowParts(DisplayLayout& layout, std::int32_t width, std::int32_t height);

// The values that follow from the created fonts' metrics: menu line height, number indent,
// panel text width, name and group character widths, group margin, the menu title, hint and
// item rectangles and the menu bar's scale and position. Needs infoPanel.
void ApplyFontMetrics(DisplayLayout& layout, std::int32_t width, std::int32_t height,
                      const FontMetrics& menu, const FontMetrics& number, const FontMetrics& clock,
                      const FontMetrics& name, const FontMetrics& group);

// The main-menu entries for a menu line height T.
std::array<Rect, 2> MenuItemRects(std::int32_t width, std::int32_t height, std::int32_t lineHeight);

// The list's height, width and font height for a window height and osdfactor.
ListSizes ComputeListSizes(std::int32_t height, std::int32_t osdfactor);

// The list's rectangles, origin, scales and characters per name, from its sizes and the
// metrics of the created list font.
void ApplyListMetrics(DisplayLayout& layout, std::int32_t width, std::int32_t height,
                      const ListSizes& sizes, const FontMetrics& listFont);

}  // namespace velvica::player::display
