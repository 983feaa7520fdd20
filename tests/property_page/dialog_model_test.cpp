// The dialog model: templates to live dialogs, the controls' answers to messages and input,
// the integer and text calls, and the notifications a dialog procedure receives.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog/common_controls.h"
#include "platform/dialog/dialog.h"
#include "platform/dialog/dialog_input.h"
#include "platform/dialog/dialog_items.h"

namespace velvica {
namespace {

// Builds one sample dialog from a constant template and drives its controls in two ways: program
// calls that set values, and simulated typing and clicks. The fixture creates a new dialog for
// each of its tests, and its procedure logs command and address notifications in a shared list.
// Tests then compare that list with the text and values the controls report. Program calls are
// expected to leave the list empty, while input adds one entry for each real change, so tests that
// count changes clear the list after their own setup.
constexpr int kAddress = 10;
constexpr int kNumber = 11;
constexpr int kText = 12;
constexpr int kCheck = 13;
constexpr int kLocked = 14;

// The class names "sysipaddress32" and "Edit" are deliberately spelled in another case than the
// usual constants, so creation must match class names without regard to case. Rectangles hold
// left, top, width and height in dialog units, not pixels.
constexpr ControlTemplate kControls[] = {
    {kAddress, "sysipaddress32", {10, 10, 100, 15}, "", WS_TABSTOP},
    {kNumber, WC_EDIT, {10, 30, 40, 14}, "", ES_NUMBER | WS_BORDER},
    {kText, "Edit", {10, 50, 40, 14}, "start", WS_BORDER},
    {kCheck, WC_BUTTON, {10, 70, 100, 10}, "Check", BS_AUTOCHECKBOX},
    {kLocked, WC_EDIT, {10, 90, 40, 14}, "", WS_BORDER | WS_DISABLED},
    {IDC_STATIC, WC_STATIC, {60, 30, 30, 8}, "Label", SS_LEFT},
};
constexpr DialogTemplate kTemplate{
    7, "Sample", 8, "Ms Shell Dlg 2", {0, 0, 238, 209}, WS_CHILD | DS_SETFONT, kControls};

// One notification the dialog procedure received.
struct Received {
    std::uint32_t message = 0;
    int id = 0;
    std::uint32_t code = 0;
    int field = -2;
    int value = -2;

    friend bool operator==(const Received&, const Received&) = default;
};

std::ostream& operator<<(std::ostream& out, const Received& r) {
    return out << "{msg " << r.message << " id " << r.id << " code " << r.code << " field "
               << r.field << " value " << r.value << "}";
}

class DialogModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = Dialog::Create(kTemplate, nullptr,
                                [this](HWND, std::uint32_t message, std::uintptr_t wParam,
                                       std::intptr_t lParam) -> std::intptr_t {
                                    return Procedure(message, wParam, lParam);
                                });
        ASSERT_TRUE(dialog);
        // Drops whatever arrived during creation, so a test's list starts with its own actions.
        received.clear();
    }

    std::intptr_t Procedure(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
        if (message == WM_COMMAND) {
            // WM_COMMAND packs the control identifier in the low word of wParam and the
            // notification code in the high word.
            received.push_back({message, LOWORD(wParam), HIWORD(wParam)});
        } else if (message == WM_NOTIFY) {
            auto* change = reinterpret_cast<NMIPADDRESS*>(lParam);
            received.push_back({message, static_cast<int>(change->hdr.idFrom), change->hdr.code,
                                change->iField, change->iValue});
            // Writing to iValue is how a receiver overrides the field. The default -2 leaves the
            // notification alone; -1 and above are written back, even values out of range, so that
            // the control's own check can be tested.
            if (replaceFieldValue >= -1)
                change->iValue = replaceFieldValue;
        } else if (message == WM_INITDIALOG) {
            initDialogs.push_back(lParam);
        }
        return 0;
    }

    // The address control's answer to IPM_GETADDRESS: filled fields and the address.
    std::pair<std::intptr_t, std::uint32_t> Address() {
        // Starts from a value no test expects, so a result of 0 proves that the control wrote to
        // the destination.
        std::uint32_t address = 0xDEADBEEF;
        const std::intptr_t filled = SendDlgItemMessage(dialog.get(), kAddress, IPM_GETADDRESS, 0,
                                                        reinterpret_cast<std::intptr_t>(&address));
        return {filled, address};
    }

    std::unique_ptr<Dialog> dialog;
    std::vector<Received> received;
    std::vector<std::intptr_t> initDialogs;
    int replaceFieldValue = -2;
};

TEST_F(DialogModelTest, TemplateBuildsControlsByIdentifierWithPixelRectangles) {
    const HWND window = dialog.get();
    EXPECT_EQ(GetWindowText(window), "Sample");
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(window->Rect().right, 357);   // 238 units at 6 pixels per 4 units
    EXPECT_EQ(window->Rect().bottom, 340);  // 209 units at 13 pixels per 8 units, rounded
    ASSERT_EQ(window->Children().size(), 6u);

    const HWND address = GetDlgItem(window, kAddress);
    ASSERT_NE(address, nullptr);
    EXPECT_TRUE(IsWindowClass(*address, WC_IPADDRESS));
    EXPECT_EQ(address->Parent(), window);
    EXPECT_EQ(address->Rect().left, 15);
    EXPECT_EQ(address->Rect().top, 16);
    EXPECT_EQ(address->Rect().right, 165);
    // Edges are converted, not sizes: (10 + 15) * 13 / 8 = 40.6, rounded to 41. Converting the
    // height alone would give 24 and, added to the top at 16, a bottom of 40.
    EXPECT_EQ(address->Rect().bottom, 41);
    EXPECT_EQ(GetWindowText(GetDlgItem(window, kText)), "start");
    EXPECT_EQ(GetWindowText(GetDlgItem(window, IDC_STATIC)), "Label");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, kNumber)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, kLocked)));
    EXPECT_EQ(GetDlgItem(window, 99), nullptr);
    // A message to an identifier that does not exist answers 0 and does not fail, so callers
    // cannot tell it from an empty text by the result alone.
    EXPECT_EQ(SendDlgItemMessage(window, 99, WM_GETTEXTLENGTH, 0, 0), 0);
    EXPECT_EQ(GetDlgItem(nullptr, kAddress), nullptr);
}

TEST_F(DialogModelTest, ProcedureGetsInitDialogWithTheCreationParameter) {
    std::vector<std::intptr_t> seen;
    const auto made = Dialog::Create(
        kTemplate, nullptr,
        [&](HWND, std::uint32_t message, std::uintptr_t, std::intptr_t lParam) -> std::intptr_t {
            if (message == WM_INITDIALOG)
                seen.push_back(lParam);
            return 0;
        },
        42);
    ASSERT_TRUE(made);
    // Comparing the whole list also checks that the message came exactly once.
    EXPECT_EQ(seen, std::vector<std::intptr_t>{42});
}

TEST(DialogModel, UnknownControlClassFailsCreation) {
    static constexpr ControlTemplate kOdd[] = {{1, "msctls_trackbar32", {0, 0, 10, 10}, "", 0}};
    static constexpr DialogTemplate kBad{1,        "Bad", 8, "Ms Shell Dlg 2", {0, 0, 50, 50},
                                         WS_CHILD, kOdd};
    // One unknown class makes the whole creation return null; no dialog with a missing control is
    // handed out. The null procedure is not the cause, since the next test creates dialogs without
    // one.
    EXPECT_EQ(Dialog::Create(kBad, nullptr, nullptr), nullptr);
}

// The parent's child list and the child's parent pointer do not own anything: each side clears the
// link in the other when it is destroyed, so either may go first without leaving a dangling
// pointer.
TEST(DialogModel, ChildDialogLeavesItsParentWhenDestroyed) {
    static constexpr DialogTemplate kEmpty{1,        "Frame", 8, "Ms Shell Dlg 2", {0, 0, 50, 50},
                                           WS_CHILD, {}};
    auto frame = Dialog::Create(kEmpty, nullptr, nullptr);
    auto child = Dialog::Create(kTemplate, frame.get(), nullptr);
    ASSERT_EQ(frame->Children().size(), 1u);
    EXPECT_EQ(frame->Children()[0], child.get());
    child.reset();
    EXPECT_TRUE(frame->Children().empty());

    // A parent that goes first leaves its child without one.
    child = Dialog::Create(kTemplate, frame.get(), nullptr);
    frame.reset();
    EXPECT_EQ(child->Parent(), nullptr);
}

// The value is the raw 32-bit result, so a negative number appears in two's complement: -5 is
// 0xFFFFFFFB.
struct IntCase {
    const char* text;
    bool isSigned;
    std::uint32_t value;
    bool translated;
};

// The cases sit on both sides of each limit: 4294967295 is the last unsigned value, 2147483647 and
// -2147483648 are the signed ends. Outer spaces are accepted, inner ones are not, and a sign is
// valid in signed mode alone. A failed parse gives 0, so "0" and bad text differ just in the
// translated flag.
TEST_F(DialogModelTest, GetDlgItemIntParsesLikeTheOriginalCall) {
    const IntCase cases[] = {
        {"1234", false, 1234, true},
        {"  42  ", false, 42, true},
        {"0", false, 0, true},
        {"4294967295", false, 4294967295u, true},
        {"4294967296", false, 0, false},
        {"99999999999999999999", false, 0, false},
        {"", false, 0, false},
        {"   ", false, 0, false},
        {"12a", false, 0, false},
        {"1 2", false, 0, false},
        {"-5", false, 0, false},
        {"+7", false, 0, false},
        {"-5", true, 0xFFFFFFFBu, true},
        {"+7", true, 7, true},
        {"2147483647", true, 2147483647u, true},
        {"2147483648", true, 0, false},
        {"-2147483648", true, 0x80000000u, true},
        {"-2147483649", true, 0, false},
        {"-", true, 0, false},
    };
    for (const IntCase& c : cases) {
        ASSERT_TRUE(SetDlgItemText(dialog.get(), kText, c.text));
        // Starts as the opposite of the expected answer, so a call that never sets the flag fails
        // the case.
        bool translated = !c.translated;
        EXPECT_EQ(GetDlgItemInt(dialog.get(), kText, &translated, c.isSigned), c.value)
            << '"' << c.text << '"' << (c.isSigned ? " signed" : " unsigned");
        EXPECT_EQ(translated, c.translated) << '"' << c.text << '"';
    }
    bool translated = true;
    EXPECT_EQ(GetDlgItemInt(dialog.get(), 99, &translated, false), 0u);
    EXPECT_FALSE(translated);
    // The flag pointer is optional; with null the caller loses the means to tell a failure from a
    // real 0.
    EXPECT_EQ(GetDlgItemInt(dialog.get(), kText, nullptr, false), 0u);  // "-" from the last case
}

TEST_F(DialogModelTest, SetDlgItemIntWritesDecimalTextSilently) {
    EXPECT_TRUE(SetDlgItemInt(dialog.get(), kNumber, 4294967295u, false));
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog.get(), kNumber)), "4294967295");
    // The same 32 bits are read as signed here: 0xFFFFFFFF becomes "-1", where the unsigned form
    // would be 4294967295.
    EXPECT_TRUE(SetDlgItemInt(dialog.get(), kNumber, 0xFFFFFFFFu, true));
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog.get(), kNumber)), "-1");
    EXPECT_FALSE(SetDlgItemInt(dialog.get(), 99, 1, false));
    // Values set by the program do not notify.
    EXPECT_TRUE(received.empty());
}

TEST_F(DialogModelTest, GetTextCopiesIntoTheBufferWithinItsSize) {
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // The size includes the terminator, so a buffer of 4 takes three characters of "start" and the
    // result counts 3.
    EXPECT_EQ(GetDlgItemText(dialog.get(), kText, buffer, 4), 3u);
    EXPECT_STREQ(buffer, "sta");
    EXPECT_EQ(GetDlgItemText(dialog.get(), kText, buffer, 0), 0u);
    EXPECT_EQ(GetDlgItemText(dialog.get(), 99, buffer, 4), 0u);
    // The call for the missing control still ended the buffer at its first byte, replacing the
    // "sta" left from before.
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(SendDlgItemMessage(dialog.get(), kText, WM_GETTEXTLENGTH, 0, 0), 5);
}

TEST_F(DialogModelTest, AddressMessagesUseHostOrderAndCountFilledFields) {
    EXPECT_EQ(Address(), std::make_pair(std::intptr_t{0}, 0u));
    EXPECT_EQ(SendDlgItemMessage(dialog.get(), kAddress, IPM_ISBLANK, 0, 0), 1);

    SendDlgItemMessage(dialog.get(), kAddress, IPM_SETADDRESS, 0, MAKEIPADDRESS(239, 1, 2, 3));
    EXPECT_EQ(Address(), std::make_pair(std::intptr_t{4}, 0xEF010203u));
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog.get(), kAddress)), "239.1.2.3");
    EXPECT_EQ(SendDlgItemMessage(dialog.get(), kAddress, IPM_ISBLANK, 0, 0), 0);

    SendDlgItemMessage(dialog.get(), kAddress, IPM_SETADDRESS, 0, 0);
    EXPECT_EQ(Address(), std::make_pair(std::intptr_t{4}, 0u));
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog.get(), kAddress)), "0.0.0.0");

    SendDlgItemMessage(dialog.get(), kAddress, IPM_CLEARADDRESS, 0, 0);
    EXPECT_EQ(Address(), std::make_pair(std::intptr_t{0}, 0u));
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog.get(), kAddress)), "");

    // A null destination still answers the count.
    SendDlgItemMessage(dialog.get(), kAddress, IPM_SETADDRESS, 0, 0x01020304);
    EXPECT_EQ(SendDlgItemMessage(dialog.get(), kAddress, IPM_GETADDRESS, 0, 0), 4);
    EXPECT_TRUE(received.empty());
}

// Text needs exactly three dots, or must be empty, and each part must be blank or a number up to
// 255. "10..3." has the parts 10, blank, 3, blank: two fields count as filled, and blanks read as
// 0, giving 0x0A000300.
TEST_F(DialogModelTest, AddressTextRoundTripsAndRefusesMalformedText) {
    const struct {
        const char* text;
        bool accepted;
        std::intptr_t filled;
        std::uint32_t address;
    } cases[] = {
        {"10.0.0.1", true, 4, 0x0A000001u},
        {"10..3.", true, 2, 0x0A000300u},
        {"", true, 0, 0u},
        {"256.1.1.1", false, 0, 0u},
        {"1.2.3", false, 0, 0u},
        {"1.2.3.4.5", false, 0, 0u},
        {"a.b.c.d", false, 0, 0u},
        {"1234.1.1.1", false, 0, 0u},
    };
    for (const auto& c : cases) {
        // Blanking first means that refused text must leave the control blank, with no fields
        // taken over from the valid start of the string.
        SendDlgItemMessage(dialog.get(), kAddress, IPM_CLEARADDRESS, 0, 0);
        EXPECT_EQ(SetDlgItemText(dialog.get(), kAddress, c.text), c.accepted) << c.text;
        EXPECT_EQ(Address(), std::make_pair(c.filled, c.address)) << c.text;
    }
}

struct AddressTyping {
    const char* keys;
    std::intptr_t filled;
    std::uint32_t address;
    std::vector<Received> notifications;  // WM_NOTIFY only
};

// Each accepted key reports the field's value after that key, so "239" gives 2, 23 and 239. The
// third digit already moves on, so the dot typed after it must not skip another field. In "12345"
// the digits 4 and 5 therefore land in the second field: 123 is 0x7B and 45 is 0x2D. In "1.2\b\b"
// the first backspace blanks field 1, and the second both steps back and blanks field 0, reporting
// -1 each time.
TEST_F(DialogModelTest, TypingIntoAnAddressNotifiesEachFieldChange) {
    const auto fieldChanged = [](int field, int value) {
        return Received{WM_NOTIFY, kAddress, IPN_FIELDCHANGED, field, value};
    };
    const AddressTyping cases[] = {
        {"239.1.2.3",
         4,
         0xEF010203u,
         {fieldChanged(0, 2), fieldChanged(0, 23), fieldChanged(0, 239), fieldChanged(1, 1),
          fieldChanged(2, 2), fieldChanged(3, 3)}},
        {"10.0", 2, 0x0A000000u, {fieldChanged(0, 1), fieldChanged(0, 10), fieldChanged(1, 0)}},
        // A value above 255 becomes 255; a third digit moves on to the next field.
        {"300", 1, 0xFF000000u, {fieldChanged(0, 3), fieldChanged(0, 30), fieldChanged(0, 255)}},
        {"12345",
         2,
         0x7B2D0000u,
         {fieldChanged(0, 1), fieldChanged(0, 12), fieldChanged(0, 123), fieldChanged(1, 4),
          fieldChanged(1, 45)}},
        // '.' in an empty field and keys other than digits change nothing.
        {".x-", 0, 0u, {}},
        // Backspace removes the last digit, then moves back a field from an empty one.
        {"1.2\b\b",
         0,
         0u,
         {fieldChanged(0, 1), fieldChanged(1, 2), fieldChanged(1, -1), fieldChanged(0, -1)}},
        // The last field takes no fourth digit.
        {"1.2.3.4567",
         4,
         MAKEIPADDRESS(1, 2, 3, 255),
         {fieldChanged(0, 1), fieldChanged(1, 2), fieldChanged(2, 3), fieldChanged(3, 4),
          fieldChanged(3, 45), fieldChanged(3, 255)}},
    };
    for (const AddressTyping& c : cases) {
        SendDlgItemMessage(dialog.get(), kAddress, IPM_CLEARADDRESS, 0, 0);
        // The list is cleared after the address, so what is left in it comes from the keys alone.
        received.clear();
        EXPECT_TRUE(TypeText(dialog.get(), kAddress, c.keys));
        std::vector<Received> notifies;
        int changes = 0;
        for (const Received& r : received) {
            if (r.message == WM_NOTIFY)
                notifies.push_back(r);
            else if (r.message == WM_COMMAND && r.id == kAddress && r.code == EN_CHANGE)
                ++changes;
        }
        EXPECT_EQ(notifies, c.notifications) << c.keys;
        // Each field change is expected to bring one EN_CHANGE as well, so the length of the field
        // list serves for both counts.
        EXPECT_EQ(changes, static_cast<int>(c.notifications.size())) << c.keys;
        EXPECT_EQ(Address(), std::make_pair(c.filled, c.address)) << c.keys;
    }
}

// Each TypeText call starts at the first field with its content selected, so the first digit
// replaces the old number and is not added to it. Otherwise the 2 of "224" would follow the 7 left
// by the earlier call.
TEST_F(DialogModelTest, TypingReplacesTheSelectedFieldOfAFilledAddress) {
    SendDlgItemMessage(dialog.get(), kAddress, IPM_SETADDRESS, 0, MAKEIPADDRESS(192, 168, 1, 10));
    TypeText(dialog.get(), kAddress, "7");
    EXPECT_EQ(Address(), std::make_pair(std::intptr_t{4}, MAKEIPADDRESS(7, 168, 1, 10)));
    // A whole address typed over a filled one replaces every field; the '.' after a third
    // digit is swallowed.
    TypeText(dialog.get(), kAddress, "224.0.0.1");
    EXPECT_EQ(Address(), std::make_pair(std::intptr_t{4}, MAKEIPADDRESS(224, 0, 0, 1)));
    // Backspace on a freshly entered, selected field blanks it.
    TypeText(dialog.get(), kAddress, "\b");
    EXPECT_EQ(Address(), std::make_pair(std::intptr_t{3}, MAKEIPADDRESS(0, 0, 0, 1)));
}

// The control looks at iValue again after the procedure returns. A typed 9 is stored as 42, while
// an answer of 300 does not fit a field, so the typed 8 is kept.
TEST_F(DialogModelTest, ReceiverMayReplaceAFieldValue) {
    replaceFieldValue = 42;
    TypeText(dialog.get(), kAddress, "9");
    EXPECT_EQ(Address(), std::make_pair(std::intptr_t{1}, MAKEIPADDRESS(42, 0, 0, 0)));
    replaceFieldValue = 300;  // out of range: the typed value stays
    TypeText(dialog.get(), kAddress, "8");
    EXPECT_EQ(Address(), std::make_pair(std::intptr_t{1}, MAKEIPADDRESS(8, 0, 0, 0)));
}

// Keys act at the end of the text, and a refused key sends nothing. In "5\b\b7" the 5, the first
// backspace and the 7 change the box, which makes three notifications for four keys.
TEST_F(DialogModelTest, EditTakesKeysAndNotifiesEachChange) {
    const struct {
        int id;
        const char* keys;
        const char* text;
        int changes;
    } cases[] = {
        {kNumber, "1a2", "12", 2},    // digits only
        {kNumber, "5\b\b7", "7", 3},  // backspace on an empty box changes nothing
        {kText, "ab c", "startab c", 4}, {kText, "\b\b", "sta", 2},
        {kText, "\x01\x7f", "start", 0},  // control characters are no text
    };
    for (const auto& c : cases) {
        SetDlgItemText(dialog.get(), kNumber, "");
        SetDlgItemText(dialog.get(), kText, "start");
        // Both boxes are reset first, so the cases do not depend on their order; the clear then
        // keeps that setup out of the count.
        received.clear();
        EXPECT_TRUE(TypeText(dialog.get(), c.id, c.keys));
        EXPECT_EQ(GetWindowText(GetDlgItem(dialog.get(), c.id)), c.text) << c.keys;
        EXPECT_EQ(received, std::vector<Received>(static_cast<std::size_t>(c.changes),
                                                  Received{WM_COMMAND, c.id, EN_CHANGE}))
            << c.keys;
    }
}

// The text is stored as UTF-8, while WM_CHAR carries a whole code point. One backspace must take
// off all four bytes of the last character; removing a single byte would leave a broken sequence.
// A lone surrogate has no UTF-8 form, so it is dropped and the text stays as it was.
TEST_F(DialogModelTest, EditRemovesWholeCharactersOnBackspace) {
    SetDlgItemText(dialog.get(), kText, "");
    SendDlgItemMessage(dialog.get(), kText, WM_CHAR, 0x00E9, 0);   // é
    SendDlgItemMessage(dialog.get(), kText, WM_CHAR, 0x1F600, 0);  // four bytes in UTF-8
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog.get(), kText)), "\xC3\xA9\xF0\x9F\x98\x80");
    TypeText(dialog.get(), kText, "\b");
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog.get(), kText)), "\xC3\xA9");
    SendDlgItemMessage(dialog.get(), kText, WM_CHAR, 0xD800, 0);  // a lone surrogate
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog.get(), kText)), "\xC3\xA9");
}

TEST_F(DialogModelTest, ClearDeletesTheTextAndNotifiesOnlyWhenThereWasSome) {
    EXPECT_TRUE(ClearText(dialog.get(), kText));
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog.get(), kText)), "");
    // Clearing an empty box still succeeds, because the result tells whether the control took the
    // input and not whether the text changed.
    EXPECT_TRUE(ClearText(dialog.get(), kText));
    EXPECT_EQ(received, (std::vector<Received>{{WM_COMMAND, kText, EN_CHANGE}}));
}

TEST_F(DialogModelTest, DisabledControlsTakeNoInput) {
    EXPECT_FALSE(TypeText(dialog.get(), kLocked, "12"));
    EXPECT_FALSE(ClearText(dialog.get(), kLocked));
    // Sent directly, past the input helpers, to show that the control itself refuses keys while
    // disabled and does not rely on TypeText to check.
    SendDlgItemMessage(dialog.get(), kLocked, WM_CHAR, '3', 0);
    EXPECT_EQ(GetWindowText(GetDlgItem(dialog.get(), kLocked)), "");
    EXPECT_FALSE(TypeText(dialog.get(), 99, "1"));

    EnableWindow(GetDlgItem(dialog.get(), kAddress), false);
    EXPECT_FALSE(TypeText(dialog.get(), kAddress, "1"));
    SendDlgItemMessage(dialog.get(), kAddress, WM_CHAR, '1', 0);
    EXPECT_EQ(Address().first, 0);
    EXPECT_TRUE(received.empty());
    // The program still sets values of disabled controls.
    EXPECT_TRUE(SetDlgItemText(dialog.get(), kLocked, "7"));
    EXPECT_EQ(GetDlgItemInt(dialog.get(), kLocked, nullptr, false), 7u);
    // EnableWindow answers whether the control was disabled before the call, so true here confirms
    // that the earlier disabling took effect.
    EXPECT_TRUE(EnableWindow(GetDlgItem(dialog.get(), kAddress), true));
}

TEST_F(DialogModelTest, AutoCheckBoxTogglesOnClick) {
    EXPECT_EQ(SendDlgItemMessage(dialog.get(), kCheck, BM_GETCHECK, 0, 0), 0);
    EXPECT_TRUE(Click(dialog.get(), kCheck));
    EXPECT_EQ(SendDlgItemMessage(dialog.get(), kCheck, BM_GETCHECK, 0, 0), 1);
    EXPECT_EQ(received, (std::vector<Received>{{WM_COMMAND, kCheck, BN_CLICKED}}));
    // Setting the state by message is silent: the final count of 1 covers this call as well as the
    // refused click on the disabled box.
    SendDlgItemMessage(dialog.get(), kCheck, BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_EQ(SendDlgItemMessage(dialog.get(), kCheck, BM_GETCHECK, 0, 0), 0);
    EnableWindow(GetDlgItem(dialog.get(), kCheck), false);
    EXPECT_FALSE(Click(dialog.get(), kCheck));
    EXPECT_EQ(received.size(), 1u);
}

TEST(CommonControls, InitialisationChecksItsArgumentAndCanBeMadeToFail) {
    INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
    EXPECT_TRUE(InitCommonControlsEx(&init));
    EXPECT_FALSE(InitCommonControlsEx(nullptr));
    // The structure states its own size, which is 8 bytes for its two 32-bit members; 12 is
    // refused although the rest is valid.
    init.dwSize = 12;
    EXPECT_FALSE(InitCommonControlsEx(&init));
    init.dwSize = 8;
    dialog_testing::FailCommonControlsInit(true);
    EXPECT_FALSE(InitCommonControlsEx(&init));
    // The forced failure is switched off again before the test ends, so that it cannot carry over
    // into other tests.
    dialog_testing::FailCommonControlsInit(false);
    EXPECT_TRUE(InitCommonControlsEx(&init));
}

}  // namespace
}  // namespace velvica
