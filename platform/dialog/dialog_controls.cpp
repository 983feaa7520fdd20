/*
 * Turns input messages into control state and parent notifications, and creates controls from
 * template lines. In the edit and address controls WindowProc passes each key to Type, whose
 * result tells whether the key had an effect. The edit control keeps its text in the base window,
 * whereas the address control keeps four digit strings and overrides Text and SetText so that the
 * text messages work on those. State is updated before the parent is told, so a handler that reads
 * the control sees the new value.
 */
#include "platform/dialog/dialog_controls.h"

#include <charconv>
#include <string>

#include "platform/text/utf8.h"

namespace velvica {

namespace {

constexpr std::uint32_t kBackspace = 0x08;

bool IsDigit(std::uint32_t key) {
    return key >= '0' && key <= '9';
}

// A typed character as UTF-8; empty for control characters and what is no character.
std::string EncodeKey(std::uint32_t key) {
    // Surrogates and values above 0x10FFFF have no UTF-8 form. Otherwise the lead byte carries the
    // top bits and each following byte six more: 0xE9 gives 0xC3 0xA9, and 0x20AC gives 0xE2 0x82
    // 0xAC.
    std::string bytes;
    if (key < 0x20 || key == 0x7F || (key >= 0xD800 && key <= 0xDFFF) || key > 0x10FFFF)
        return bytes;
    if (key < 0x80) {
        bytes.push_back(static_cast<char>(key));
    } else if (key < 0x800) {
        bytes.push_back(static_cast<char>(0xC0 | (key >> 6)));
        bytes.push_back(static_cast<char>(0x80 | (key & 0x3F)));
    } else if (key < 0x10000) {
        bytes.push_back(static_cast<char>(0xE0 | (key >> 12)));
        bytes.push_back(static_cast<char>(0x80 | ((key >> 6) & 0x3F)));
        bytes.push_back(static_cast<char>(0x80 | (key & 0x3F)));
    } else {
        bytes.push_back(static_cast<char>(0xF0 | (key >> 18)));
        bytes.push_back(static_cast<char>(0x80 | ((key >> 12) & 0x3F)));
        bytes.push_back(static_cast<char>(0x80 | ((key >> 6) & 0x3F)));
        bytes.push_back(static_cast<char>(0x80 | (key & 0x3F)));
    }
    return bytes;
}

RECT MapDialogUnits(const DialogUnits& bounds) {
    // The right and bottom edges are mapped as positions, not as a converted width and height.
    // Controls that touch in dialog units therefore share the same pixel edge, whatever the
    // rounding.
    return RECT{DialogUnitsToPixelsX(bounds.x), DialogUnitsToPixelsY(bounds.y),
                DialogUnitsToPixelsX(bounds.x + bounds.cx),
                DialogUnitsToPixelsY(bounds.y + bounds.cy)};
}

}  // namespace

// ---- EDIT

std::intptr_t EditControl::WindowProc(std::uint32_t message, std::uintptr_t wParam,
                                      std::intptr_t lParam) {
    switch (message) {
        case WM_CHAR:
            if (IsEnabled() && Type(static_cast<std::uint32_t>(wParam)))
                NotifyParent(EN_CHANGE);
            return 0;
        case WM_CLEAR:
            // Clearing an already empty box is no change, so the parent hears nothing.
            if (IsEnabled() && !Text().empty()) {
                SetText({});
                NotifyParent(EN_CHANGE);
            }
            return 0;
        default:
            return Window::WindowProc(message, wParam, lParam);
    }
}

bool EditControl::Type(std::uint32_t key) {
    std::string text = Text();
    // Handled before the ES_NUMBER test, which would otherwise refuse backspace in number boxes.
    if (key == kBackspace) {
        if (text.empty())
            return false;
        // Cuts by code point, so a multi-byte character goes as a whole: "aé" is three bytes but
        // two code points, and one byte is kept. The empty check above keeps the count from
        // falling below zero.
        text.resize(text::PrefixBytes(text, text::CountCodePoints(text) - 1));
        return SetText(text);
    }
    if ((Style() & ES_NUMBER) != 0 && !IsDigit(key))
        return false;
    const std::string bytes = EncodeKey(key);
    if (bytes.empty())
        return false;
    return SetText(text + bytes);
}

// ---- SysIPAddress32

int AddressControl::FieldValue(int field) const {
    // Blank must stay distinct from 0, hence -1. The strings hold at most three digits, so the
    // conversion can't overflow.
    const std::string& digits = fields_[static_cast<std::size_t>(field)];
    if (digits.empty())
        return -1;
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

std::intptr_t AddressControl::WindowProc(std::uint32_t message, std::uintptr_t wParam,
                                         std::intptr_t lParam) {
    switch (message) {
        case IPM_CLEARADDRESS:
            fields_ = {};
            return 0;
        case IPM_SETADDRESS: {
            // Field 0 is the highest byte: 0xC0A80001 gives shifts of 24, 16, 8 and 0 and so the
            // fields 192, 168, 0 and 1. No notification is sent.
            const auto address = static_cast<std::uint32_t>(lParam);
            for (int field = 0; field < kFields; ++field)
                fields_[static_cast<std::size_t>(field)] =
                    std::to_string((address >> (8 * (3 - field))) & 0xFFu);
            return 1;
        }
        case IPM_GETADDRESS: {
            std::uint32_t address = 0;
            std::intptr_t filled = 0;
            for (int field = 0; field < kFields; ++field) {
                const int value = FieldValue(field);
                if (value >= 0) {
                    address |= static_cast<std::uint32_t>(value) << (8 * (3 - field));
                    ++filled;
                }
            }
            if (auto* out = reinterpret_cast<std::uint32_t*>(lParam); out != nullptr)
                *out = address;
            return filled;
        }
        case IPM_ISBLANK:
            return Text().empty() ? 1 : 0;
        case WM_SETFOCUS:
            // With the field selected, the next digit replaces its old content instead of being
            // appended.
            current_ = 0;
            selected_ = true;
            return 0;
        case WM_CHAR:
            Type(static_cast<std::uint32_t>(wParam));
            return 0;
        default:
            return Window::WindowProc(message, wParam, lParam);
    }
}

bool AddressControl::Type(std::uint32_t key) {
    if (!IsEnabled())
        return false;
    std::string& digits = fields_[static_cast<std::size_t>(current_)];
    if (IsDigit(key)) {
        if (selected_)
            digits.clear();
        else if (digits.size() == 3)
            return false;
        selected_ = false;
        digits.push_back(static_cast<char>(key));
        // Typing 2, 9, 9 reaches 299 here and is stored as "255". That still has three digits, so
        // the step below moves on as usual.
        if (FieldValue(current_) > 255)
            digits = "255";
        // Remembered before current_ moves, so the notification names the field that was typed
        // into.
        const int field = current_;
        if (digits.size() == 3 && current_ + 1 < kFields) {
            ++current_;
            selected_ = true;
        }
        FieldChanged(field);
        return true;
    }
    if (key == '.') {
        // Only after digits typed into this field: a '.' following the third digit (which
        // already moved on) is swallowed.
        if (selected_ || digits.empty() || current_ + 1 >= kFields)
            return false;
        ++current_;
        selected_ = true;
        return true;
    }
    if (key == kBackspace) {
        // Backspace has three cases: a selected field is emptied, an unselected one loses its last
        // digit, and a blank one steps back and shortens the field before it, so "12" becomes "1".
        if (selected_ && !digits.empty()) {
            digits.clear();
        } else if (!digits.empty()) {
            digits.pop_back();
        } else if (current_ > 0) {
            --current_;
            std::string& previous = fields_[static_cast<std::size_t>(current_)];
            // Only the position moved and no value changed, so no notification goes out. The next
            // backspace can step back further.
            if (previous.empty()) {
                selected_ = false;
                return false;
            }
            previous.pop_back();
        } else {
            return false;
        }
        selected_ = false;
        FieldChanged(current_);
        return true;
    }
    return false;
}

// Reports a changed field in two steps: WM_NOTIFY with the value, which the receiver may replace,
// then EN_CHANGE. A handler of EN_CHANGE therefore reads the value after any replacement.
void AddressControl::FieldChanged(int field) {
    if (Parent() != nullptr) {
        NMIPADDRESS change;
        change.hdr = {this, static_cast<std::uintptr_t>(Id()), IPN_FIELDCHANGED};
        change.iField = field;
        change.iValue = FieldValue(field);
        const int typed = change.iValue;
        // The structure lives on this stack frame, so the receiver may use the pointer only during
        // the call. A blank field is reported as -1.
        Parent()->WindowProc(WM_NOTIFY, change.hdr.idFrom,
                             reinterpret_cast<std::intptr_t>(&change));
        // The receiver may put another value into the field.
        if (change.iValue != typed && change.iValue >= 0 && change.iValue <= 255)
            fields_[static_cast<std::size_t>(field)] = std::to_string(change.iValue);
    }
    NotifyParent(EN_CHANGE);
}

std::string AddressControl::Text() const {
    bool blank = true;
    for (const std::string& digits : fields_)
        blank = blank && digits.empty();
    if (blank)
        return {};
    // Values are printed from their numbers, so a field typed as "007" reads "7". Blank fields
    // keep their dots: 10, blank, blank, 1 gives "10...1".
    std::string text;
    for (int field = 0; field < kFields; ++field) {
        if (field > 0)
            text.push_back('.');
        const int value = FieldValue(field);
        if (value >= 0)
            text += std::to_string(value);
    }
    return text;
}

bool AddressControl::SetText(std::string_view text) {
    // Parsed into a local copy, so a refused text leaves the current fields as they were.
    std::array<std::string, kFields> fields;
    if (!text.empty()) {
        int field = 0;
        for (char c : text) {
            if (c == '.') {
                // Exactly three dots are required, though fields between them may be blank:
                // "10...1" is accepted, while "1.2.3" fails the check after the loop.
                if (++field >= kFields)
                    return false;
            } else if (IsDigit(static_cast<unsigned char>(c)) &&
                       fields[static_cast<std::size_t>(field)].size() < 3) {
                fields[static_cast<std::size_t>(field)].push_back(c);
            } else {
                return false;
            }
        }
        if (field != kFields - 1)
            return false;
        for (const std::string& digits : fields) {
            // The three-digit limit above keeps stoi within range; 256 to 999 are refused here,
            // not lowered to 255 as in typing.
            if (!digits.empty() && std::stoi(digits) > 255)
                return false;
        }
    }
    fields_ = fields;
    return true;
}

// ---- BUTTON

std::intptr_t ButtonControl::WindowProc(std::uint32_t message, std::uintptr_t wParam,
                                        std::intptr_t lParam) {
    switch (message) {
        case BM_GETCHECK:
            return static_cast<std::intptr_t>(check_);
        case BM_SETCHECK:
            // Values other than BST_CHECKED count as unchecked, and buttons of other types ignore
            // the message.
            if ((Style() & BS_TYPEMASK) == BS_AUTOCHECKBOX)
                check_ = wParam == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
            return 0;
        case BM_CLICK:
            if (!IsEnabled())
                return 0;
            // Toggled before the parent is notified, so BM_GETCHECK in a BN_CLICKED handler
            // answers the new state.
            if ((Style() & BS_TYPEMASK) == BS_AUTOCHECKBOX)
                check_ = check_ == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
            NotifyParent(BN_CLICKED);
            return 0;
        default:
            return Window::WindowProc(message, wParam, lParam);
    }
}

// ---- creation

std::unique_ptr<Window> CreateControl(Window* parent, const ControlTemplate& control) {
    const RECT rect = MapDialogUnits(control.bounds);
    const std::uint32_t style = control.style | WS_CHILD | WS_VISIBLE;
    const auto is = [&](std::string_view name) { return SameClassName(control.className, name); };
    if (is(WC_EDIT))
        return std::make_unique<EditControl>(parent, control.id, WC_EDIT, style, rect,
                                             control.text);
    if (is(WC_IPADDRESS)) {
        auto address =
            std::make_unique<AddressControl>(parent, control.id, WC_IPADDRESS, style, rect, "");
        // The text goes through WM_SETTEXT after construction, because the base constructor can't
        // fill the derived fields. The temporary string supplies the terminating null and lives
        // until the call returns. Text that is no address leaves the fields blank.
        address->WindowProc(WM_SETTEXT, 0,
                            reinterpret_cast<std::intptr_t>(std::string(control.text).c_str()));
        return address;
    }
    if (is(WC_BUTTON))
        return std::make_unique<ButtonControl>(parent, control.id, WC_BUTTON, style, rect,
                                               control.text);
    if (is(WC_STATIC))
        return std::make_unique<Window>(parent, control.id, WC_STATIC, style, rect, control.text);
    // Dialog::Create gives up the whole dialog on this null.
    return nullptr;
}

}  // namespace velvica
