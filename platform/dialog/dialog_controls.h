#pragma once
// The controls a dialog template can name, and what each does with its messages.
//
// Input as a user gives it arrives as messages (platform/dialog/dialog_input.h sends them):
// WM_SETFOCUS when the user enters the control, WM_CHAR for each key, WM_CLEAR for deleting
// the whole text, BM_CLICK for a click. Only input notifies the parent; text and values set
// by the program (WM_SETTEXT, IPM_SETADDRESS, BM_SETCHECK) change the control silently. A
// disabled control takes no input.
//
// - EDIT: a single-line text box. Each accepted key changes the text and sends WM_COMMAND
//   EN_CHANGE. With ES_NUMBER, keys other than digits are refused. Backspace ('\b') removes
//   the last character.
// - SysIPAddress32: an address of four fields, each blank or 0 to 255. IPM_SETADDRESS fills
//   all four from a host-order address; IPM_GETADDRESS writes the host-order address (blank
//   fields read 0) to the uint32_t lParam points at and answers the number of non-blank
//   fields; IPM_CLEARADDRESS blanks them; IPM_ISBLANK answers 1 when all are blank. Entering
//   the control selects its first field; the first digit typed into a selected field
//   replaces it, a value above 255 becomes 255, and a third digit, or a '.' after digits
//   typed into the field, moves on to the next field, which is then selected. Backspace
//   deletes the selection or the last digit, moving back a field from an empty one. Each
//   change of a field sends WM_NOTIFY IPN_FIELDCHANGED (NMIPADDRESS), then WM_COMMAND
//   EN_CHANGE. Its text is the dotted address ("" when all fields are blank); WM_SETTEXT
//   takes the same form.
// - BUTTON: BM_CLICK sends WM_COMMAND BN_CLICKED; an auto check box (BS_AUTOCHECKBOX) toggles
//   its check state first. BM_GETCHECK and BM_SETCHECK read and set the state.
// - STATIC: a label holding its text.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dialog/dialog_template.h"
#include "platform/dialog/window.h"

namespace velvica {

class EditControl final : public Window {
public:
    using Window::Window;
    std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam) override;

private:
    bool Type(std::uint32_t key);
};

class AddressControl final : public Window {
public:
    using Window::Window;
    std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam) override;
    std::string Text() const override;

protected:
    bool SetText(std::string_view text) override;

private:
    static constexpr int kFields = 4;

    // The field's value, or -1 when it is blank.
    int FieldValue(int field) const;
    bool Type(std::uint32_t key);
    void FieldChanged(int field);

    std::array<std::string, kFields> fields_;
    int current_ = 0;
    bool selected_ = true;
};

class ButtonControl final : public Window {
public:
    using Window::Window;
    std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam) override;

private:
    std::uintptr_t check_ = BST_UNCHECKED;
};

// The control a template line describes, as a child of `parent`, with its rectangle mapped
// to pixels. Null for a class this model does not have.
std::unique_ptr<Window> CreateControl(Window* parent, const ControlTemplate& control);

}  // namespace velvica
