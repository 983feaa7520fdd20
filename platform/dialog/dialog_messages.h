#pragma once
// The messages, notification codes and records that dialogs and their controls exchange.
// Numbers keep the values of the original windowing system, so that code written against
// it reads the same here and tables of message values can be tested as they stand.
//
// A window handle (HWND) is a pointer to the Window it names (platform/dialog/window.h);
// null names no window.

#include <cstdint>

#include "platform/window/message_target.h"

namespace velvica {

class Window;
using HWND = Window*;

// Window messages.
inline constexpr std::uint32_t WM_SETFOCUS = 0x0007;
inline constexpr std::uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr std::uint32_t WM_SETTEXT = 0x000C;
inline constexpr std::uint32_t WM_GETTEXT = 0x000D;
inline constexpr std::uint32_t WM_GETTEXTLENGTH = 0x000E;
inline constexpr std::uint32_t WM_NOTIFY = 0x004E;
inline constexpr std::uint32_t WM_CHAR = 0x0102;
inline constexpr std::uint32_t WM_INITDIALOG = 0x0110;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_CLEAR = 0x0303;

// Button messages and check states.
inline constexpr std::uint32_t BM_GETCHECK = 0x00F0;
inline constexpr std::uint32_t BM_SETCHECK = 0x00F1;
inline constexpr std::uint32_t BM_CLICK = 0x00F5;
inline constexpr std::uintptr_t BST_UNCHECKED = 0;
inline constexpr std::uintptr_t BST_CHECKED = 1;

// Address-control messages. The address travels in host byte order, first field in the
// most significant byte.
inline constexpr std::uint32_t IPM_CLEARADDRESS = WM_USER + 100;  // 1124
inline constexpr std::uint32_t IPM_SETADDRESS = WM_USER + 101;    // 1125: lParam = address
inline constexpr std::uint32_t IPM_GETADDRESS = WM_USER + 102;    // 1126: lParam = uint32_t*
inline constexpr std::uint32_t IPM_ISBLANK = WM_USER + 105;       // 1129

// Notification codes: WM_COMMAND carries them in the high word of wParam, WM_NOTIFY in
// NMHDR::code.
inline constexpr std::uint16_t BN_CLICKED = 0;
inline constexpr std::uint16_t EN_SETFOCUS = 0x0100;
inline constexpr std::uint16_t EN_KILLFOCUS = 0x0200;
inline constexpr std::uint16_t EN_CHANGE = 0x0300;
inline constexpr std::uint32_t IPN_FIRST = 0u - 860u;
inline constexpr std::uint32_t IPN_FIELDCHANGED = IPN_FIRST - 0;

// ShowWindow commands.
inline constexpr std::uint32_t SW_HIDE = 0;
inline constexpr std::uint32_t SW_SHOWNORMAL = 1;
inline constexpr std::uint32_t SW_SHOW = 5;

// The header of every WM_NOTIFY record (lParam points at it; wParam is idFrom).
struct NMHDR {
    HWND hwndFrom = nullptr;
    std::uintptr_t idFrom = 0;
    std::uint32_t code = 0;
};

// IPN_FIELDCHANGED: the field (0 to 3) the user changed and its new value, -1 when the field
// became blank. The receiver may replace iValue with another value from 0 to 255, which the
// control then shows.
struct NMIPADDRESS {
    NMHDR hdr;
    int iField = 0;
    int iValue = 0;
};

// A queued input message, as accelerator translation sees it.
struct MSG {
    HWND hwnd = nullptr;
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    std::uint32_t time = 0;
};

constexpr std::uint16_t LOWORD(std::uintptr_t value) noexcept {
    return static_cast<std::uint16_t>(value & 0xFFFFu);
}
constexpr std::uint16_t HIWORD(std::uintptr_t value) noexcept {
    return static_cast<std::uint16_t>((value >> 16) & 0xFFFFu);
}
constexpr std::uintptr_t MAKEWPARAM(std::uint16_t low, std::uint16_t high) noexcept {
    return (std::uintptr_t{high} << 16) | low;
}

// An address from its four fields, first field most significant (host byte order).
constexpr std::uint32_t MAKEIPADDRESS(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                                      std::uint8_t b4) noexcept {
    return (std::uint32_t{b1} << 24) | (std::uint32_t{b2} << 16) | (std::uint32_t{b3} << 8) | b4;
}

}  // namespace velvica
