#pragma once
// Dialog templates: what a dialog resource holds, written as constant tables in the source.
// Positions and sizes are in dialog units; a live Dialog (platform/dialog/dialog.h) is built
// from a template.
//
//     constexpr ControlTemplate kControls[] = {
//         {1001, WC_EDIT, {83, 63, 40, 14}, "", ES_NUMBER | WS_BORDER | WS_TABSTOP},
//         {IDC_STATIC, WC_STATIC, {22, 69, 14, 8}, "Port", SS_LEFT},
//     };
//     constexpr DialogTemplate kDialog{100, "Properties", 8, "Ms Shell Dlg 2",
//                                      {0, 0, 238, 209}, WS_CHILD | DS_SETFONT, kControls};

#include <cstdint>
#include <span>
#include <string_view>

namespace velvica {

// The control classes a dialog can hold (names compare without regard to case).
inline constexpr std::string_view WC_BUTTON = "BUTTON";
inline constexpr std::string_view WC_EDIT = "EDIT";
inline constexpr std::string_view WC_STATIC = "STATIC";
inline constexpr std::string_view WC_IPADDRESS = "SysIPAddress32";

// The identifier of controls nobody addresses (labels).
inline constexpr int IDC_STATIC = -1;

// Window styles.
inline constexpr std::uint32_t WS_CHILD = 0x40000000;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t WS_DISABLED = 0x08000000;
inline constexpr std::uint32_t WS_BORDER = 0x00800000;
inline constexpr std::uint32_t WS_TABSTOP = 0x00010000;
// Dialog styles.
inline constexpr std::uint32_t DS_SETFONT = 0x0040;
inline constexpr std::uint32_t DS_CONTROL = 0x0400;
// Edit styles.
inline constexpr std::uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr std::uint32_t ES_NUMBER =
    0x2000;  // typed characters other than digits are refused
// Button styles (the low four bits are the kind).
inline constexpr std::uint32_t BS_PUSHBUTTON = 0x0000;
inline constexpr std::uint32_t BS_AUTOCHECKBOX = 0x0003;
inline constexpr std::uint32_t BS_TYPEMASK = 0x000F;
// Static styles.
inline constexpr std::uint32_t SS_LEFT = 0x0000;

// A rectangle in dialog units: left, top, width, height.
struct DialogUnits {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

struct ControlTemplate {
    int id = IDC_STATIC;
    std::string_view className;
    DialogUnits bounds;
    std::string_view text;
    std::uint32_t style = 0;
};

struct DialogTemplate {
    int resourceId = 0;
    std::string_view caption;
    int fontPointSize = 0;
    std::string_view fontFace;
    DialogUnits bounds;
    std::uint32_t style = 0;
    std::span<const ControlTemplate> controls;
};

// Dialog units to pixels. Every dialog here uses the base units of its 8-point shell font at
// 96 dots per inch, 6 by 13 pixels: a horizontal unit is a quarter of the base width, a
// vertical unit an eighth of the base height, rounded to the nearest pixel.
inline constexpr int kDialogBaseUnitX = 6;
inline constexpr int kDialogBaseUnitY = 13;

constexpr int DialogUnitsToPixelsX(int units) noexcept {
    const long long scaled = static_cast<long long>(units) * kDialogBaseUnitX;
    return static_cast<int>(scaled >= 0 ? (scaled + 2) / 4 : (scaled - 2) / 4);
}
constexpr int DialogUnitsToPixelsY(int units) noexcept {
    const long long scaled = static_cast<long long>(units) * kDialogBaseUnitY;
    return static_cast<int>(scaled >= 0 ? (scaled + 4) / 8 : (scaled - 4) / 8);
}

}  // namespace velvica
