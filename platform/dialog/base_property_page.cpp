/*
 * Runs the life of a property page as a small state machine over three members: the site, the
 * connected flag and the live dialog. A host connects an object through SetObjects, then Activate
 * builds the dialog and Deactivate destroys it; calls out of that order answer E_UNEXPECTED.
 * Derived pages do their work in the On... hooks and call SetDirty, which decides whether Apply
 * has anything to do.
 */
#include "platform/dialog/base_property_page.h"

#include <cstring>

#include "platform/com/task_memory.h"

namespace velvica {

// Only a pointer to the template and a view of the title text are kept, so both must outlive the
// page. The name is copied, with null stored as an empty string.
CBasePropertyPage::CBasePropertyPage(const char* name, const DialogTemplate& dialog,
                                     StringResource title)
    : name_(name != nullptr ? name : ""), template_(&dialog), title_(title) {}

CBasePropertyPage::~CBasePropertyPage() = default;

HRESULT CBasePropertyPage::SetPageSite(IPropertyPageSite* site) {
    if (site != nullptr) {
        // A site must be cleared with null before another is set, and clearing twice fails too.
        if (site_)
            return E_UNEXPECTED;
        site_ = ComPtr<IPropertyPageSite>(site);
    } else {
        if (!site_)
            return E_UNEXPECTED;
        site_ = nullptr;
    }
    return S_OK;
}

HRESULT CBasePropertyPage::Activate(HWND parent, const RECT* rect, bool) {
    if (rect == nullptr)
        return E_POINTER;
    if (!connected_ || dialog_)
        return E_UNEXPECTED;
    // Create sends WM_INITDIALOG before it returns, so OnReceiveMessage first runs while dialog_
    // is still null. A handler must then use its window argument, because PageWindow() answers
    // null.
    dialog_ = Dialog::Create(
        *template_, parent,
        [this](HWND window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
            return OnReceiveMessage(window, message, wParam, lParam);
        });
    if (!dialog_)
        return E_FAIL;
    const HRESULT hr = OnActivate();
    if (FAILED(hr)) {
        dialog_.reset();
        return hr;
    }
    // The dialog starts hidden, so placing it before showing it keeps it from appearing at its
    // initial position.
    Move(rect);
    return Show(SW_SHOWNORMAL);
}

HRESULT CBasePropertyPage::Deactivate() {
    if (!dialog_)
        return E_UNEXPECTED;
    // The hook runs while the controls still exist, so it can read them. Its result is dropped:
    // the dialog goes either way.
    OnDeactivate();
    dialog_.reset();
    return S_OK;
}

HRESULT CBasePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (info == nullptr)
        return E_POINTER;
    // The title is allocated before `info` is written, so running out of memory leaves the
    // caller's structure untouched. On success the caller owns the string and releases it with
    // CoTaskMemFree.
    auto* title = static_cast<char*>(CoTaskMemAlloc(title_.text.size() + 1));
    if (title == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(title, title_.text.data(), title_.text.size());
    title[title_.text.size()] = '\0';
    const DialogPixels size = DialogSize(*template_);
    *info = PROPPAGEINFO{};
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = title;
    info->size = {size.cx, size.cy};
    return S_OK;
}

HRESULT CBasePropertyPage::SetObjects(std::uint32_t count, IUnknown** objects) {
    if (count == 0) {
        // Cleared before the hook, so the page ends unconnected even when OnDisconnect fails.
        connected_ = false;
        return OnDisconnect();
    }
    if (objects == nullptr || objects[0] == nullptr)
        return E_POINTER;
    const HRESULT hr = OnConnect(objects[0]);
    connected_ = SUCCEEDED(hr);
    return hr;
}

HRESULT CBasePropertyPage::Show(std::uint32_t command) {
    if (!dialog_)
        return E_UNEXPECTED;
    if (command != SW_SHOW && command != SW_SHOWNORMAL && command != SW_HIDE)
        return E_INVALIDARG;
    dialog_->SetVisible(command != SW_HIDE);
    return S_OK;
}

HRESULT CBasePropertyPage::Move(const RECT* rect) {
    if (rect == nullptr)
        return E_POINTER;
    if (!dialog_)
        return E_UNEXPECTED;
    dialog_->SetRect(*rect);
    return S_OK;
}

HRESULT CBasePropertyPage::IsPageDirty() {
    return dirty_ ? S_OK : S_FALSE;
}

HRESULT CBasePropertyPage::Apply() {
    if (!connected_)
        return E_UNEXPECTED;
    if (!dirty_)
        return S_OK;
    const HRESULT hr = OnApplyChanges();
    // A failed apply keeps the page dirty, so a later Apply calls the hook again.
    if (SUCCEEDED(hr))
        dirty_ = false;
    return hr;
}

HRESULT CBasePropertyPage::Help(const char*) {
    return E_NOTIMPL;
}

HRESULT CBasePropertyPage::TranslateAccelerator(MSG*) {
    return E_NOTIMPL;
}

HRESULT CBasePropertyPage::OnConnect(IUnknown*) {
    return S_OK;
}

HRESULT CBasePropertyPage::OnDisconnect() {
    return S_OK;
}

HRESULT CBasePropertyPage::OnActivate() {
    return S_OK;
}

HRESULT CBasePropertyPage::OnDeactivate() {
    return S_OK;
}

HRESULT CBasePropertyPage::OnApplyChanges() {
    return S_OK;
}

std::intptr_t CBasePropertyPage::OnReceiveMessage(HWND, std::uint32_t, std::uintptr_t,
                                                  std::intptr_t) {
    return 0;
}

}  // namespace velvica
