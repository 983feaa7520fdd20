#pragma once
// The calls that code behind a dialog uses on its windows and controls, with the semantics
// of the original windowing system. A null window, or an identifier no control of the
// dialog has, makes each call do nothing and answer 0 (false).

#include <cstdint>
#include <string>

#include "platform/dialog/window.h"

namespace velvica {

// Hands the message to the window's procedure and returns its answer.
std::intptr_t SendMessage(HWND window, std::uint32_t message, std::uintptr_t wParam,
                          std::intptr_t lParam);

HWND GetDlgItem(HWND dialog, int id);
std::intptr_t SendDlgItemMessage(HWND dialog, int id, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam);

bool SetDlgItemText(HWND dialog, int id, const char* text);
// Copies at most `size` - 1 characters and a terminating zero into `buffer`; returns the
// number of characters copied.
std::uint32_t GetDlgItemText(HWND dialog, int id, char* buffer, int size);
// The whole text of a window ("" for a null window).
std::string GetWindowText(HWND window);

// Sets the control's text to the decimal form of `value`, read as a signed 32-bit number
// when `isSigned`.
bool SetDlgItemInt(HWND dialog, int id, std::uint32_t value, bool isSigned);
// Reads the control's text as a decimal number: leading and trailing blanks are skipped, a
// sign is allowed only when `isSigned`, and the digits must fit 32 bits (unsigned) or the
// signed 32-bit range. Anything else, an empty text or a missing control answers 0 with
// *translated false; `translated` may be null.
std::uint32_t GetDlgItemInt(HWND dialog, int id, bool* translated, bool isSigned);

bool IsWindowEnabled(HWND window);
// Answers true when the window was disabled before.
bool EnableWindow(HWND window, bool enable);
bool IsWindowVisible(HWND window);

}  // namespace velvica
