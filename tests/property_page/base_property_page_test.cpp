// The property-page protocol of the base page: how IPropertyPage calls reach a page's hooks,
// the dialog's lifetime, the dirty flag and the page site.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/task_memory.h"
#include "platform/dialog/base_property_page.h"
#include "platform/dialog/dialog_input.h"
#include "platform/dialog/dialog_items.h"
#include "tests/property_page/page_test_support.h"

namespace velvica {
namespace {

using testing::MakeFrame;
using testing::PlainObject;
using testing::RecordingSite;

constexpr int kBox = 5;
constexpr ControlTemplate kControls[] = {{kBox, WC_EDIT, {4, 4, 40, 14}, "", WS_BORDER}};
constexpr DialogTemplate kTemplate{200,      "Page",   8, "Ms Shell Dlg 2", {0, 0, 100, 40},
                                   WS_CHILD, kControls};

// Logs its hooks; typing into its box makes it dirty.
class RecordingPage final : public CBasePropertyPage {
public:
    RecordingPage() : CBasePropertyPage("recording", kTemplate, {7, "Recording"}) {}

    // The pointer is noted even when connectResult makes the connection fail, and no reference is
    // taken on it, so the test must keep the object alive.
    HRESULT OnConnect(IUnknown* object) override {
        log.push_back("connect");
        connected = object;
        return connectResult;
    }
    HRESULT OnDisconnect() override {
        log.push_back("disconnect");
        return S_OK;
    }
    HRESULT OnActivate() override {
        // The entry records whether the dialog exists while the hook runs, which lets the tests
        // check the order of dialog creation, hooks and destruction.
        log.push_back(PageWindow() != nullptr ? "activate with dialog" : "activate without");
        return activateResult;
    }
    HRESULT OnDeactivate() override {
        log.push_back(PageWindow() != nullptr ? "deactivate with dialog" : "deactivate without");
        return S_OK;
    }
    HRESULT OnApplyChanges() override {
        log.push_back("apply");
        return applyResult;
    }
    std::intptr_t OnReceiveMessage(HWND window, std::uint32_t message, std::uintptr_t wParam,
                                   std::intptr_t lParam) override {
        // Noted before any handling, so the list shows messages in order of arrival, including
        // those passed on to the base class.
        messages.push_back(message);
        // Any notification from the box counts as an edit, since the notification code in the high
        // word of wParam is not examined.
        if (message == WM_COMMAND && LOWORD(wParam) == kBox) {
            SetDirty(true);
            return 1;
        }
        return CBasePropertyPage::OnReceiveMessage(window, message, wParam, lParam);
    }

    // Sets the flag without a dialog or typed input, for a page that could not be activated.
    void MakeDirty() { SetDirty(true); }
    IPropertyPageSite* Site() const { return PageSite(); }

    HRESULT connectResult = S_OK;
    HRESULT activateResult = S_OK;
    HRESULT applyResult = S_OK;
    IUnknown* connected = nullptr;
    std::vector<std::string> log;
    std::vector<std::uint32_t> messages;
};

class BasePropertyPageTest : public ::testing::Test {
protected:
    BasePropertyPageTest() : page(new RecordingPage), object(new PlainObject) {}

    HRESULT Connect() {
        IUnknown* objects[] = {object.Get()};
        return page->SetObjects(1, objects);
    }

    ComPtr<RecordingPage> page;
    ComPtr<PlainObject> object;
    // Declared last and so destroyed first: a page that is still active when a test ends outlives
    // its parent frame.
    std::unique_ptr<Dialog> frame = MakeFrame();
};

TEST_F(BasePropertyPageTest, AnswersIPropertyPageAndUnknownOnly) {
    ComPtr<IPropertyPage> asPage;
    EXPECT_EQ(page->QueryInterface(IID_IPropertyPage, asPage.PutVoid()), S_OK);
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(page->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
    ComPtr<IUnknown> none;
    EXPECT_EQ(page->QueryInterface(IID_IPropertyPageSite, none.PutVoid()), E_NOINTERFACE);
}

TEST_F(BasePropertyPageTest, SetObjectsConnectsToTheFirstObjectAndDisconnectsOnNone) {
    IUnknown* none[] = {nullptr};
    // A count of 1 promises an object, so a null array and a null first entry are both refused,
    // and before OnConnect is called, as the empty log shows.
    EXPECT_EQ(page->SetObjects(1, nullptr), E_POINTER);
    EXPECT_EQ(page->SetObjects(1, none), E_POINTER);
    EXPECT_TRUE(page->log.empty());

    ComPtr<PlainObject> second(new PlainObject);
    IUnknown* objects[] = {object.Get(), second.Get()};
    // With two objects the page connects to the first; the log below holds a single "connect", so
    // the second brings no further call.
    EXPECT_EQ(page->SetObjects(2, objects), S_OK);
    EXPECT_EQ(page->connected, object.Get());
    // A count of zero means disconnect, and here the null array is valid.
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(page->log, (std::vector<std::string>{"connect", "disconnect"}));
}

TEST_F(BasePropertyPageTest, FailedConnectionLeavesThePageUnconnected) {
    page->connectResult = E_NOINTERFACE;
    EXPECT_EQ(Connect(), E_NOINTERFACE);
    EXPECT_EQ(page->Activate(frame.get(), &testing::kPageRect, false), E_UNEXPECTED);
    // Made dirty first, because a clean page may answer S_OK with nothing to apply, which would
    // hide the missing connection.
    page->MakeDirty();
    EXPECT_EQ(page->Apply(), E_UNEXPECTED);
}

// Takes one page through its states: unconnected, connected, active, inactive and active again.
// Calls that do not fit the current state give E_UNEXPECTED, while bad arguments in a fitting
// state give E_POINTER or E_INVALIDARG.
TEST_F(BasePropertyPageTest, ActivateBuildsShowsAndPlacesTheDialog) {
    const RECT rect = testing::kPageRect;
    EXPECT_EQ(page->Activate(frame.get(), &rect, false), E_UNEXPECTED);  // not connected
    ASSERT_EQ(Connect(), S_OK);
    // The refused call must leave the page inactive, or the activation that follows would fail as
    // a second one.
    EXPECT_EQ(page->Activate(frame.get(), nullptr, false), E_POINTER);
    ASSERT_EQ(page->Activate(frame.get(), &rect, false), S_OK);

    const HWND dialog = page->PageWindow();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Parent(), frame.get());
    EXPECT_EQ(frame->Children(), std::vector<Window*>{dialog});
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(dialog->Rect().left, rect.left);
    EXPECT_EQ(dialog->Rect().bottom, rect.bottom);
    // OnActivate runs once the dialog exists, so a page can fill its controls there.
    EXPECT_EQ(page->log.back(), "activate with dialog");
    EXPECT_EQ(page->messages.front(), WM_INITDIALOG);
    EXPECT_EQ(page->Activate(frame.get(), &rect, false), E_UNEXPECTED);  // already active

    EXPECT_EQ(page->Show(SW_HIDE), S_OK);
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_EQ(page->Show(SW_SHOW), S_OK);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(page->Show(3), E_INVALIDARG);
    const RECT moved{1, 2, 3, 4};
    EXPECT_EQ(page->Move(&moved), S_OK);
    EXPECT_EQ(dialog->Rect().right, 3);
    EXPECT_EQ(page->Move(nullptr), E_POINTER);

    EXPECT_EQ(page->Deactivate(), S_OK);
    // OnDeactivate still sees the dialog, so a page can read its controls a last time; the window
    // is gone by the time Deactivate returns.
    EXPECT_EQ(page->log.back(), "deactivate with dialog");
    EXPECT_EQ(page->PageWindow(), nullptr);
    EXPECT_TRUE(frame->Children().empty());
    EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);
    EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED);
    EXPECT_EQ(page->Move(&moved), E_UNEXPECTED);
    // It can be activated again.
    EXPECT_EQ(page->Activate(nullptr, &rect, false), S_OK);
}

TEST_F(BasePropertyPageTest, FailedActivationDropsTheDialog) {
    ASSERT_EQ(Connect(), S_OK);
    page->activateResult = E_ACCESSDENIED;
    EXPECT_EQ(page->Activate(frame.get(), &testing::kPageRect, false), E_ACCESSDENIED);
    // The dialog was already built when the hook failed, so it has to be removed again from both
    // the page and the frame. The connection survives: the retry below succeeds without another
    // SetObjects.
    EXPECT_EQ(page->PageWindow(), nullptr);
    EXPECT_TRUE(frame->Children().empty());
    page->activateResult = S_OK;
    EXPECT_EQ(page->Activate(frame.get(), &testing::kPageRect, false), S_OK);
}

TEST_F(BasePropertyPageTest, ApplyRunsOnlyForADirtyPageAndClearsItOnSuccess) {
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(page->Activate(frame.get(), &testing::kPageRect, false), S_OK);
    // S_OK means dirty and S_FALSE means clean. Both are success codes, so SUCCEEDED cannot tell
    // them apart and the exact value has to be compared.
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(page->log.back(), "activate with dialog");  // nothing to apply

    // Input reaches the page through OnReceiveMessage.
    TypeText(page->PageWindow(), kBox, "1");
    EXPECT_EQ(page->IsPageDirty(), S_OK);

    page->applyResult = E_FAIL;
    EXPECT_EQ(page->Apply(), E_FAIL);
    // A failed apply keeps the page dirty, so the user's change is not lost and Apply can be tried
    // again.
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    page->applyResult = S_OK;
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    // The two entries are the failed and the successful attempt; the calls on the clean page did
    // not reach the hook.
    EXPECT_EQ(std::count(page->log.begin(), page->log.end(), "apply"), 2);
}

TEST_F(BasePropertyPageTest, PageSiteIsTakenOnceAndGivenBack) {
    ComPtr<RecordingSite> site(new RecordingSite);
    // Null gives the site back, which is an error while none is held. A held site must be given
    // back before another is accepted, even if it is the same one.
    EXPECT_EQ(page->SetPageSite(nullptr), E_UNEXPECTED);
    EXPECT_EQ(page->SetPageSite(site.Get()), S_OK);
    EXPECT_EQ(page->Site(), site.Get());
    EXPECT_EQ(page->SetPageSite(site.Get()), E_UNEXPECTED);
    EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
    EXPECT_EQ(page->Site(), nullptr);
}

TEST_F(BasePropertyPageTest, PageInfoHasTheTitleAndThePixelSize) {
    EXPECT_EQ(page->GetPageInfo(nullptr), E_POINTER);
    PROPPAGEINFO info;
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.cb, sizeof(PROPPAGEINFO));
    EXPECT_STREQ(info.pszTitle, "Recording");
    // The template's 100 by 40 is in dialog units, quarters of the average character width and
    // eighths of its height. With a 6 by 13 pixel character that makes 100 * 6 / 4 = 150 and 40 *
    // 13 / 8 = 65. No dialog has to be active for this.
    EXPECT_EQ(info.size.cx, 150);
    EXPECT_EQ(info.size.cy, 65);
    EXPECT_EQ(info.pszDocString, nullptr);
    EXPECT_EQ(info.pszHelpFile, nullptr);
    EXPECT_EQ(info.dwHelpContext, 0u);
    // The title is handed over in task memory that the caller must free.
    CoTaskMemFree(info.pszTitle);
}

TEST_F(BasePropertyPageTest, HelpAndAcceleratorsAreNotImplemented) {
    MSG message;
    // The answer is the same with and without a help folder.
    EXPECT_EQ(page->Help(nullptr), E_NOTIMPL);
    EXPECT_EQ(page->Help("/usr/share/help"), E_NOTIMPL);
    EXPECT_EQ(page->TranslateAccelerator(&message), E_NOTIMPL);
}

}  // namespace
}  // namespace velvica
