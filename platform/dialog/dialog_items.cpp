/*
 * Offers the window and dialog-item calls as free functions over the Window methods. The item
 * functions find the control by identifier and mostly go through SendMessage, so a missing dialog
 * or control yields 0, false or an empty string. Integer access converts between the control's
 * text and a 32-bit value that holds either a signed or an unsigned number.
 */
#include "platform/dialog/dialog_items.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace velvica {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Accepts surrounding blanks and, when signed, one leading sign; the rest must be decimal digits.
// Blank text, a lone sign and values out of range give no result.
std::optional<std::uint32_t> ParseDialogInt(std::string_view text, bool isSigned) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    if (isSigned && !text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit magnitude can't overflow however long the text
        // is.
        if (magnitude > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    if (!isSigned)
        return static_cast<std::uint32_t>(magnitude);
    // The negative range reaches one further: 2147483648 is accepted only with a minus sign.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (magnitude > limit)
        return std::nullopt;
    const std::int64_t value =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    // A negative result travels as its two's-complement bits, so "-5" returns 4294967291 and the
    // caller casts it back to a signed type.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

}  // namespace

std::intptr_t SendMessage(HWND window, std::uint32_t message, std::uintptr_t wParam,
                          std::intptr_t lParam) {
    return window != nullptr ? window->WindowProc(message, wParam, lParam) : 0;
}

HWND GetDlgItem(HWND dialog, int id) {
    return dialog != nullptr ? dialog->Child(id) : nullptr;
}

std::intptr_t SendDlgItemMessage(HWND dialog, int id, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam) {
    return SendMessage(GetDlgItem(dialog, id), message, wParam, lParam);
}

bool SetDlgItemText(HWND dialog, int id, const char* text) {
    return SendDlgItemMessage(dialog, id, WM_SETTEXT, 0, reinterpret_cast<std::intptr_t>(text)) !=
           0;
}

std::uint32_t GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    // Terminated first, so the caller gets an empty string even when no control answers.
    buffer[0] = '\0';
    return static_cast<std::uint32_t>(SendDlgItemMessage(dialog, id, WM_GETTEXT,
                                                         static_cast<std::uintptr_t>(size),
                                                         reinterpret_cast<std::intptr_t>(buffer)));
}

std::string GetWindowText(HWND window) {
    return window != nullptr ? window->Text() : std::string();
}

bool SetDlgItemInt(HWND dialog, int id, std::uint32_t value, bool isSigned) {
    // The longest text, "-2147483648", takes 11 characters, so the conversion can't run out of
    // room. to_chars writes no terminator, which is why one is added. With isSigned, the value
    // 4294967295 is written as "-1".
    char digits[16] = {};
    const auto result = isSigned ? std::to_chars(digits, digits + sizeof digits - 1,
                                                 static_cast<std::int32_t>(value))
                                 : std::to_chars(digits, digits + sizeof digits - 1, value);
    *result.ptr = '\0';
    return SetDlgItemText(dialog, id, digits);
}

std::uint32_t GetDlgItemInt(HWND dialog, int id, bool* translated, bool isSigned) {
    // Cleared up front so that every early return reports failure. The returned 0 alone is
    // ambiguous, since the text "0" gives it too.
    if (translated != nullptr)
        *translated = false;
    const HWND control = GetDlgItem(dialog, id);
    if (control == nullptr)
        return 0;
    const std::optional<std::uint32_t> value = ParseDialogInt(control->Text(), isSigned);
    if (!value)
        return 0;
    if (translated != nullptr)
        *translated = true;
    return *value;
}

bool IsWindowEnabled(HWND window) {
    return window != nullptr && window->IsEnabled();
}

bool EnableWindow(HWND window, bool enable) {
    if (window == nullptr)
        return false;
    // Read before the change, because the result is the previous state: true when the window was
    // disabled. A null window also answers false.
    const bool wasDisabled = !window->IsEnabled();
    window->SetEnabled(enable);
    return wasDisabled;
}

bool IsWindowVisible(HWND window) {
    return window != nullptr && window->IsVisible();
}

}  // namespace velvica
