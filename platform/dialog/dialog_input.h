#pragma once
// Input as a user gives it, for driving dialogs in tests and tools: each call sends the
// messages a keyboard or mouse would cause, so the control reacts and notifies its dialog
// exactly as it does for a user (see platform/dialog/dialog_controls.h).

#include <string_view>

#include "platform/dialog/window.h"

namespace velvica {

// Enters the control (WM_SETFOCUS), then presses each ASCII key of `keys` (WM_CHAR; '\b' is
// backspace). False when there is no such control or it is disabled.
bool TypeText(HWND control, std::string_view keys);
bool TypeText(HWND dialog, int id, std::string_view keys);
// Deletes the control's whole text (WM_CLEAR).
bool ClearText(HWND dialog, int id);
// Clicks the control (BM_CLICK).
bool Click(HWND dialog, int id);

}  // namespace velvica
