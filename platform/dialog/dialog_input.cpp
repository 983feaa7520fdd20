/*
 * Simulates a user by sending input messages to enabled controls. The results tell whether the
 * input was sent, not whether the control accepted it.
 */
#include "platform/dialog/dialog_input.h"

#include "platform/dialog/dialog_items.h"

namespace velvica {

bool TypeText(HWND control, std::string_view keys) {
    // Also false for null, which covers a missing identifier in the overload below.
    if (!IsWindowEnabled(control))
        return false;
    SendMessage(control, WM_SETFOCUS, 0, 0);
    // The cast keeps a byte above 0x7F from being sign-extended into a huge key value.
    for (char key : keys)
        SendMessage(control, WM_CHAR, static_cast<unsigned char>(key), 0);
    return true;
}

bool TypeText(HWND dialog, int id, std::string_view keys) {
    return TypeText(GetDlgItem(dialog, id), keys);
}

bool ClearText(HWND dialog, int id) {
    const HWND control = GetDlgItem(dialog, id);
    if (!IsWindowEnabled(control))
        return false;
    SendMessage(control, WM_CLEAR, 0, 0);
    return true;
}

bool Click(HWND dialog, int id) {
    const HWND control = GetDlgItem(dialog, id);
    if (!IsWindowEnabled(control))
        return false;
    SendMessage(control, BM_CLICK, 0, 0);
    return true;
}

}  // namespace velvica
