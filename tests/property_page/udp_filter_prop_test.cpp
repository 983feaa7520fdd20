// The source filter's property page: what it loads from the filter, what marks it dirty,
// what Apply copies, and what the filter receives when the page lets it go.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "filter/shell/udp_filter_prop.h"
#include "filter/shell/udp_filter_prop_dialog.h"
#include "platform/com/com_ptr.h"
#include "platform/com/task_memory.h"
#include "platform/dialog/common_controls.h"
#include "platform/dialog/dialog_input.h"
#include "platform/dialog/dialog_items.h"
#include "tests/property_page/page_test_support.h"

namespace velvica {
namespace {

using testing::FakeUdpMulticast;
using testing::Ipv4;
using testing::PlainObject;
using testing::RecordingSite;
using testing::SetterCall;

// The complete write-back in the order the page makes it: group, NIC address, port. Tests compare
// whole vectors, so a missing, extra or reordered setter call fails them. Addresses are in the
// filter's network byte order; the port is a plain number.
std::vector<SetterCall> Written(std::uint32_t group, std::uint32_t nicAddress, std::uint16_t port) {
    return {{"SetMulticastIp", group}, {"SetNicIp", nicAddress}, {"SetPort", port}};
}

// A page with a site, connected to a filter stand-in that holds 239.1.2.3, 192.168.1.10 and
// port 1234, inside a host frame.
struct PageRig {
    PageRig() : page(new CUdpFilterProp), filter(new FakeUdpMulticast), site(new RecordingSite) {
        filter->group = Ipv4("239.1.2.3");
        filter->nicAddress = Ipv4("192.168.1.10");
        filter->port = 1234;
        // The site is in place before any object is connected, so a status change sent while the
        // page loads would show up in its list.
        page->SetPageSite(site.Get());
    }

    // SetObjects gets a borrowed pointer in a local array. The page has to take its own reference,
    // because the array is gone when this returns.
    HRESULT Connect() {
        IUnknown* objects[] = {filter.Get()};
        return page->SetObjects(1, objects);
    }
    HRESULT Open() { return page->Activate(frame.get(), &testing::kPageRect, false); }
    // A failed connect is returned as it is and the page is not opened, so the caller sees the
    // first error.
    HRESULT ConnectAndOpen() {
        const HRESULT hr = Connect();
        return FAILED(hr) ? hr : Open();
    }
    // Deactivates when active, then disconnects; answers what the filter received.
    const std::vector<SetterCall>& Close() {
        // A page that was never shown, or whose activation failed, has no window, so Deactivate is
        // skipped. The disconnect that follows is the step that makes the page call the setters,
        // so the list must be read after it.
        if (page->PageWindow() != nullptr)
            page->Deactivate();
        page->SetObjects(0, nullptr);
        // A reference to the filter's live list, not a copy: it is valid as long as the rig holds
        // the filter.
        return filter->setters;
    }

    HWND Dialog() const { return page->PageWindow(); }
    // Filled fields and the host-order address of an address control.
    std::pair<std::intptr_t, std::uint32_t> Address(int id) const {
        std::uint32_t address = 0;
        // The control returns how many of its four fields are filled and writes the address
        // through the pointer. A blank control gives 0 fields, a complete address 4.
        const std::intptr_t filled = SendDlgItemMessage(Dialog(), id, IPM_GETADDRESS, 0,
                                                        reinterpret_cast<std::intptr_t>(&address));
        return {filled, address};
    }
    std::string Text(int id) const { return GetWindowText(GetDlgItem(Dialog(), id)); }
    // Compared with S_OK on purpose: a clean page answers S_FALSE, which is also a success code,
    // so SUCCEEDED would be true for both.
    bool Dirty() const { return page->IsPageDirty() == S_OK; }

    // Declared first and therefore destroyed last: the page is released while its host window
    // still exists.
    std::unique_ptr<velvica::Dialog> frame = testing::MakeFrame();
    ComPtr<CUdpFilterProp> page;
    ComPtr<FakeUdpMulticast> filter;
    ComPtr<RecordingSite> site;
};

// Makes the common-controls setup fail while it lives.
struct CommonControlsFailure {
    CommonControlsFailure() { dialog_testing::FailCommonControlsInit(true); }
    // Resetting in the destructor keeps the failure from leaking into later tests, even when an
    // ASSERT leaves the scope early.
    ~CommonControlsFailure() { dialog_testing::FailCommonControlsInit(false); }
};

TEST(UdpFilterPropTest, ConnectsOnlyToObjectsWithTheFilterInterface) {
    PageRig rig;
    EXPECT_EQ(rig.page->OnConnect(nullptr), E_POINTER);

    ComPtr<PlainObject> plain(new PlainObject);
    IUnknown* objects[] = {plain.Get()};
    EXPECT_EQ(rig.page->SetObjects(1, objects), E_NOINTERFACE);
    // The rejected object must not stay behind as a half-made connection: without a filter the
    // page refuses to activate.
    EXPECT_EQ(rig.Open(), E_UNEXPECTED);

    // Counted relative to the current value, since the rig holds a reference of its own.
    // Connecting adds one and disconnecting gives exactly that one back.
    const std::uint32_t before = rig.filter->References();
    EXPECT_EQ(rig.Connect(), S_OK);
    EXPECT_EQ(rig.filter->References(), before + 1);
    EXPECT_EQ(rig.page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(rig.filter->References(), before);
    // Disconnecting an unconnected page is fine too.
    EXPECT_EQ(rig.page->OnDisconnect(), S_OK);
}

TEST(UdpFilterPropTest, PageInfoAndDialogFollowTheResource) {
    PageRig rig;
    PROPPAGEINFO info;
    ASSERT_EQ(rig.page->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, "Basic settings");
    EXPECT_EQ(info.size.cx, 357);
    EXPECT_EQ(info.size.cy, 340);
    // The title was allocated for the caller with the COM task allocator, so it is freed here,
    // after its last use.
    CoTaskMemFree(info.pszTitle);
    EXPECT_EQ(CUdpFilterProp::kTitle.id, 40000);

    ASSERT_EQ(rig.ConnectAndOpen(), S_OK);
    EXPECT_EQ(GetWindowText(rig.Dialog()), "Properties");
    EXPECT_EQ(UdpFilterPropDialog().resourceId, 100);
    const struct {
        int id;
        std::string_view className;
        const char* text;
        bool enabled;
    } controls[] = {
        {IDC_MULTICAST_ADDRESS, WC_IPADDRESS, "239.1.2.3", true},
        {IDC_NIC_ADDRESS, WC_IPADDRESS, "192.168.1.10", true},
        {IDC_PORT, WC_EDIT, "1234", true},
        {IDC_AUTO_DEMUX, WC_BUTTON, "Auto add and configure Microsoft MPEG-2 demultiplexer", false},
        {IDC_AUDIO_PID, WC_EDIT, "", false},
        {IDC_VIDEO_PID, WC_EDIT, "", false},
    };
    for (const auto& c : controls) {
        const HWND control = GetDlgItem(rig.Dialog(), c.id);
        // Must be fatal: the next check dereferences the control.
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_TRUE(IsWindowClass(*control, c.className)) << c.id;
        EXPECT_EQ(GetWindowText(control), c.text) << c.id;
        EXPECT_EQ(IsWindowEnabled(control), c.enabled) << c.id;
    }
    EXPECT_EQ(SendDlgItemMessage(rig.Dialog(), IDC_AUTO_DEMUX, BM_GETCHECK, 0, 0), 0);
    // ES_NUMBER makes the edit box refuse typed characters other than digits, so the port cases
    // below need no signs or letters.
    EXPECT_TRUE((GetDlgItem(rig.Dialog(), IDC_PORT)->Style() & ES_NUMBER) != 0);

    std::vector<std::pair<std::string, bool>> labels;
    // The labels share the id IDC_STATIC, so GetDlgItem could not tell them apart. Walking the
    // children finds them all, and the comparison also fixes their order.
    for (const Window* child : rig.Dialog()->Children()) {
        if (child->Id() == IDC_STATIC)
            labels.emplace_back(child->Text(), child->IsEnabled());
    }
    EXPECT_EQ(labels, (std::vector<std::pair<std::string, bool>>{{"Multicast address", true},
                                                                 {"NIC address", true},
                                                                 {"Port", true},
                                                                 {"Audio PID", false},
                                                                 {"Video PID", false}}));
}

TEST(UdpFilterPropTest, ActivateLoadsTheFilterValuesIntoTheControls) {
    PageRig rig;
    ASSERT_EQ(rig.ConnectAndOpen(), S_OK);
    // The filter keeps network byte order, the controls host byte order.
    EXPECT_EQ(rig.Address(IDC_MULTICAST_ADDRESS),
              std::make_pair(std::intptr_t{4}, MAKEIPADDRESS(239, 1, 2, 3)));
    EXPECT_EQ(rig.Address(IDC_NIC_ADDRESS),
              std::make_pair(std::intptr_t{4}, MAKEIPADDRESS(192, 168, 1, 10)));
    EXPECT_EQ(rig.Text(IDC_PORT), "1234");
    // Loading is not an edit.
    EXPECT_FALSE(rig.Dirty());
    EXPECT_TRUE(rig.site->statusChanges.empty());
    EXPECT_TRUE(rig.filter->setters.empty());
}

// One row sets what the fake's three getters return and what must follow: the activation result,
// the filled fields and the setter calls on close.
struct GetterFailure {
    const char* name;
    HRESULT group;
    HRESULT nic;
    HRESULT port;
    HRESULT activate;
    // -1 marks a row whose activation fails; there is no dialog to ask, and the value is not
    // compared.
    std::intptr_t groupFields;  // filled fields after activation
    std::intptr_t nicFields;
    std::vector<SetterCall> written;  // on close without Apply
};

// A value that could not be read is not written back either. With a failing group getter, closing
// calls SetNicIp and SetPort but not SetMulticastIp, so the filter's group is left alone. When the
// port fails, the group and NIC values still go back although the dialog never opened.
TEST(UdpFilterPropTest, FailingGettersLeaveTheirControlEmptyAndAFailingPortFailsActivation) {
    // Must match the addresses set in PageRig's constructor, which the fake hands out.
    const std::uint32_t group = Ipv4("239.1.2.3");
    const std::uint32_t nic = Ipv4("192.168.1.10");
    const GetterFailure cases[] = {
        {"group", E_FAIL, S_OK, S_OK, S_OK, 0, 4, {{"SetNicIp", nic}, {"SetPort", 1234}}},
        {"nic", S_OK, E_FAIL, S_OK, S_OK, 4, 0, {{"SetMulticastIp", group}, {"SetPort", 1234}}},
        {"both", E_FAIL, E_FAIL, S_OK, S_OK, 0, 0, {{"SetPort", 1234}}},
        {"port",
         S_OK,
         S_OK,
         E_ACCESSDENIED,
         E_ACCESSDENIED,
         -1,
         -1,
         {{"SetMulticastIp", group}, {"SetNicIp", nic}}},
    };
    for (const GetterFailure& c : cases) {
        PageRig rig;
        rig.filter->groupResult = c.group;
        rig.filter->nicResult = c.nic;
        rig.filter->portResult = c.port;
        // Connecting succeeds in every row: getter errors surface at activation.
        ASSERT_EQ(rig.Connect(), S_OK);
        EXPECT_EQ(rig.Open(), c.activate) << c.name;
        if (SUCCEEDED(c.activate)) {
            EXPECT_EQ(rig.Address(IDC_MULTICAST_ADDRESS).first, c.groupFields) << c.name;
            EXPECT_EQ(rig.Address(IDC_NIC_ADDRESS).first, c.nicFields) << c.name;
            EXPECT_EQ(rig.Text(IDC_PORT), "1234") << c.name;
        } else {
            EXPECT_EQ(rig.Dialog(), nullptr) << c.name;
            // Called directly, the page's own activation step gives the same error, so the code
            // seen by the host is passed through unchanged.
            EXPECT_EQ(rig.page->OnActivate(), c.activate) << c.name;
        }
        EXPECT_EQ(rig.Close(), c.written) << c.name;
    }
}

TEST(UdpFilterPropTest, CommonControlsFailureFailsActivationBeforeAskingTheFilter) {
    PageRig rig;
    ASSERT_EQ(rig.Connect(), S_OK);
    {
        // The failure is limited to this block, so the page is closed under normal conditions.
        CommonControlsFailure failure;
        EXPECT_EQ(rig.Open(), E_FAIL);
        EXPECT_EQ(rig.page->OnActivate(), E_FAIL);
    }
    // Zero getter calls prove the order: common controls are set up first. Nothing was loaded, so
    // the close further down has nothing to write.
    EXPECT_EQ(rig.filter->getterCalls, 0);
    EXPECT_EQ(rig.Dialog(), nullptr);
    EXPECT_TRUE(rig.Close().empty());
}

struct Notification {
    const char* name;
    std::uint32_t message;
    // For WM_COMMAND the low word is the control id and the high word the notification code; for
    // WM_NOTIFY it is the control id alone.
    std::uintptr_t wParam;
    bool marksDirty;
};

TEST(UdpFilterPropTest, AnyNotifyAndAnyCommandFromThePortBoxMarkThePageDirty) {
    NMHDR header;
    const Notification cases[] = {
        {"port EN_CHANGE", WM_COMMAND, MAKEWPARAM(IDC_PORT, EN_CHANGE), true},
        {"port EN_SETFOCUS", WM_COMMAND, MAKEWPARAM(IDC_PORT, EN_SETFOCUS), true},
        {"port EN_KILLFOCUS", WM_COMMAND, MAKEWPARAM(IDC_PORT, EN_KILLFOCUS), true},
        {"notify from the group", WM_NOTIFY, IDC_MULTICAST_ADDRESS, true},
        {"notify from the check box", WM_NOTIFY, IDC_AUTO_DEMUX, true},
        {"group EN_CHANGE", WM_COMMAND, MAKEWPARAM(IDC_MULTICAST_ADDRESS, EN_CHANGE), false},
        {"interface EN_CHANGE", WM_COMMAND, MAKEWPARAM(IDC_NIC_ADDRESS, EN_CHANGE), false},
        {"check box click", WM_COMMAND, MAKEWPARAM(IDC_AUTO_DEMUX, BN_CLICKED), false},
        {"port text length", WM_GETTEXTLENGTH, IDC_PORT, false},
    };
    for (const Notification& c : cases) {
        PageRig rig;
        ASSERT_EQ(rig.ConnectAndOpen(), S_OK);
        // The same code goes out for each row, even for the check box, which would not send it
        // itself: the page is expected to react to WM_NOTIFY as such. The WM_COMMAND rows are told
        // apart by wParam.
        header = {nullptr, c.wParam, IPN_FIELDCHANGED};
        const std::intptr_t answer = SendMessage(rig.Dialog(), c.message, c.wParam,
                                                 reinterpret_cast<std::intptr_t>(&header));
        EXPECT_EQ(rig.Dirty(), c.marksDirty) << c.name;
        if (c.marksDirty) {
            EXPECT_EQ(answer, 1) << c.name;
            // Exactly one entry, so one message leads to one report to the site.
            EXPECT_EQ(rig.site->statusChanges, std::vector<std::uint32_t>{PROPPAGESTATUS_DIRTY})
                << c.name;
        } else {
            EXPECT_TRUE(rig.site->statusChanges.empty()) << c.name;
        }
    }
}

struct Input {
    const char* name;
    int id;
    const char* keys;  // null: a click
    bool marksDirty;
};

// Unlike the test above, this one goes through simulated input, so the enabled state of a control
// counts: keys and clicks on the disabled ones must have no effect. The site's list may hold just
// one entry, whatever notifications a keystroke sets off.
TEST(UdpFilterPropTest, TheFirstKeystrokeMarksThePageDirty) {
    const Input cases[] = {
        {"port box", IDC_PORT, "5", true},
        {"group address", IDC_MULTICAST_ADDRESS, "1", true},
        {"interface address", IDC_NIC_ADDRESS, "1", true},
        {"audio PID (disabled)", IDC_AUDIO_PID, "5", false},
        {"video PID (disabled)", IDC_VIDEO_PID, "5", false},
        {"demultiplexer check box (disabled)", IDC_AUTO_DEMUX, nullptr, false},
    };
    for (const Input& c : cases) {
        PageRig rig;
        ASSERT_EQ(rig.ConnectAndOpen(), S_OK);
        if (c.keys != nullptr)
            TypeText(rig.Dialog(), c.id, c.keys);
        else
            Click(rig.Dialog(), c.id);
        EXPECT_EQ(rig.Dirty(), c.marksDirty) << c.name;
        const std::vector<std::uint32_t> expected =
            c.marksDirty ? std::vector<std::uint32_t>{PROPPAGESTATUS_DIRTY}
                         : std::vector<std::uint32_t>{};
        EXPECT_EQ(rig.site->statusChanges, expected) << c.name;
    }
}

TEST(UdpFilterPropTest, EditsWithoutASiteStillMarkThePageDirty) {
    PageRig rig;
    // Takes away the site that the rig's constructor set. The dirty flag belongs to the page and
    // must not depend on having somebody to tell.
    rig.page->SetPageSite(nullptr);
    ASSERT_EQ(rig.ConnectAndOpen(), S_OK);
    TypeText(rig.Dialog(), IDC_PORT, "9");
    EXPECT_TRUE(rig.Dirty());
}

struct PortCase {
    const char* typed;
    std::uint16_t stored;
};

// The typed number is cut to 16 bits rather than rejected or clamped: 70000 - 65536 = 4464, and
// 4294967295 is 0xFFFFFFFF, whose low half is 65535. An empty box counts as 0.
TEST(UdpFilterPropTest, AppliedPortKeepsTheLowSixteenBits) {
    const PortCase cases[] = {
        {"70000", 4464},
        {"65535", 65535},
        {"65536", 0},
        {"0", 0},
        {"00080", 80},
        {"4294967295", 65535},
        {"4294967296", 0},  // does not fit 32 bits: not a
                            // number
        {"", 0},
    };
    for (const PortCase& c : cases) {
        PageRig rig;
        ASSERT_EQ(rig.ConnectAndOpen(), S_OK);
        // The box already holds "1234" and typing appends, so without this "80" would become
        // "123480".
        ClearText(rig.Dialog(), IDC_PORT);
        TypeText(rig.Dialog(), IDC_PORT, c.typed);
        // Apply on a clean page copies nothing, so the result below means something only if the
        // edit registered. In the empty case clearing the box has to be enough.
        ASSERT_TRUE(rig.Dirty()) << c.typed;
        EXPECT_EQ(rig.page->Apply(), S_OK);
        EXPECT_EQ(rig.Close(), Written(Ipv4("239.1.2.3"), Ipv4("192.168.1.10"), c.stored))
            << '"' << c.typed << '"';
    }
}

// The values take two steps: Apply moves them from the controls into the page, disconnecting moves
// them from the page into the filter. The setter list is checked after each step to show where the
// write happens.
TEST(UdpFilterPropTest, ApplyCopiesTheDialogAndOnlyDisconnectWritesTheFilter) {
    PageRig rig;
    ASSERT_EQ(rig.ConnectAndOpen(), S_OK);
    TypeText(rig.Dialog(), IDC_MULTICAST_ADDRESS, "224.0.0.1");
    TypeText(rig.Dialog(), IDC_NIC_ADDRESS, "0.0.0.0");
    ClearText(rig.Dialog(), IDC_PORT);
    TypeText(rig.Dialog(), IDC_PORT, "5000");
    // Checked before Apply, so a typing problem is not mistaken for a copying one.
    EXPECT_EQ(rig.Address(IDC_MULTICAST_ADDRESS),
              std::make_pair(std::intptr_t{4}, MAKEIPADDRESS(224, 0, 0, 1)));

    EXPECT_EQ(rig.page->Apply(), S_OK);
    EXPECT_FALSE(rig.Dirty());
    EXPECT_TRUE(rig.filter->setters.empty());
    ASSERT_EQ(rig.page->Deactivate(), S_OK);
    EXPECT_TRUE(rig.filter->setters.empty());

    ASSERT_EQ(rig.page->SetObjects(0, nullptr), S_OK);
    // 0.0.0.0 is "any interface": 0 in either byte order.
    EXPECT_EQ(rig.filter->setters, Written(Ipv4("224.0.0.1"), 0, 5000));
}

TEST(UdpFilterPropTest, ABlankAddressControlIsAppliedAsZero) {
    PageRig rig;
    rig.filter->groupResult = E_FAIL;
    ASSERT_EQ(rig.ConnectAndOpen(), S_OK);
    // Any edit will do to make Apply copy. The digit is appended to "1234", which gives the 12345
    // expected below.
    TypeText(rig.Dialog(), IDC_PORT, "5");
    EXPECT_EQ(rig.page->Apply(), S_OK);
    // The group is now written, as 0. Without Apply it would have been skipped, as in the
    // failing-getter cases: applying turns an unread value into a real one.
    EXPECT_EQ(rig.Close(), Written(0, Ipv4("192.168.1.10"), 12345));
}

TEST(UdpFilterPropTest, ClosingWithoutApplyWritesBackTheLoadedValues) {
    const std::vector<SetterCall> loaded = Written(Ipv4("239.1.2.3"), Ipv4("192.168.1.10"), 1234);
    {
        PageRig rig;
        ASSERT_EQ(rig.ConnectAndOpen(), S_OK);
        // Even an untouched page calls all three setters when it closes, with the values it
        // loaded.
        EXPECT_EQ(rig.Close(), loaded);
    }
    {
        // Edits that were never applied do not reach the filter.
        PageRig rig;
        ASSERT_EQ(rig.ConnectAndOpen(), S_OK);
        TypeText(rig.Dialog(), IDC_MULTICAST_ADDRESS, "10.0.0.1");
        TypeText(rig.Dialog(), IDC_PORT, "9");
        EXPECT_TRUE(rig.Dirty());
        EXPECT_EQ(rig.Close(), loaded);
    }
    {
        // Values set by the program are no edit: Apply on a clean page copies nothing.
        PageRig rig;
        ASSERT_EQ(rig.ConnectAndOpen(), S_OK);
        SetDlgItemInt(rig.Dialog(), IDC_PORT, 9999, false);
        EXPECT_FALSE(rig.Dirty());
        EXPECT_EQ(rig.page->Apply(), S_OK);
        EXPECT_EQ(rig.Close(), loaded);
    }
    {
        // Applying after the dialog is gone keeps what the page holds.
        PageRig rig;
        ASSERT_EQ(rig.ConnectAndOpen(), S_OK);
        TypeText(rig.Dialog(), IDC_PORT, "9");
        ASSERT_EQ(rig.page->Deactivate(), S_OK);
        // There is no window left to read from, yet Apply succeeds. The typed digit went away with
        // the dialog.
        EXPECT_EQ(rig.page->Apply(), S_OK);
        EXPECT_EQ(rig.Close(), loaded);
    }
}

// Connecting alone reads nothing. If closing wrote anyway, the filter's settings would be
// overwritten with values that never came from it.
TEST(UdpFilterPropTest, APageNeverShownWritesNothing) {
    PageRig rig;
    ASSERT_EQ(rig.Connect(), S_OK);
    EXPECT_TRUE(rig.Close().empty());
}

TEST(UdpFilterPropTest, ValuesOfOneFilterNeverReachTheNext) {
    PageRig rig;
    ASSERT_EQ(rig.ConnectAndOpen(), S_OK);
    // Ends the first filter's turn completely: its values are written back and the page is
    // disconnected.
    rig.Close();
    ComPtr<FakeUdpMulticast> next(new FakeUdpMulticast);
    IUnknown* objects[] = {next.Get()};
    // SetObjects is used directly because Connect would hand over the rig's first filter again.
    // The page is not activated for the new one, so a setter call here could only carry values
    // left from the first.
    ASSERT_EQ(rig.page->SetObjects(1, objects), S_OK);
    ASSERT_EQ(rig.page->SetObjects(0, nullptr), S_OK);
    EXPECT_TRUE(next->setters.empty());
}

}  // namespace
}  // namespace velvica
