#pragma once
// CBasePropertyPage: the shared part of every property page. It implements IPropertyPage
// over a dialog template and leaves the page's own work to its hooks:
//
// - SetObjects(n >= 1, objects) calls OnConnect(objects[0]) (E_POINTER for a null array or
//   first object); the page counts as connected when that succeeds. SetObjects(0, ...) calls
//   OnDisconnect and leaves the page unconnected.
// - Activate (connected pages only, once until Deactivate) builds the live dialog from the
//   template as a child of the host's window and calls OnActivate; when that fails the
//   dialog goes again and Activate returns the failure. Then the dialog is moved to the
//   host's rectangle and shown.
// - Deactivate calls OnDeactivate and destroys the dialog.
// - Apply (connected pages only) calls OnApplyChanges when the page is dirty, and clears the
//   dirty flag when that succeeds.
// - IsPageDirty answers S_OK when dirty, otherwise S_FALSE; Help and TranslateAccelerator
//   answer E_NOTIMPL.
// - Every message the dialog receives goes to OnReceiveMessage, whose base handler answers
//   0 (not handled).
//
// The hooks are public so that hosts and tests can call a page's work directly.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/dialog/dialog.h"
#include "platform/dialog/dialog_template.h"
#include "platform/dialog/property_page_interfaces.h"

namespace velvica {

// A string resource: its identifier and its text.
struct StringResource {
    int id = 0;
    std::string_view text;
};

class CBasePropertyPage : public ComObject<IPropertyPage> {
public:
    // IPropertyPage.
    HRESULT SetPageSite(IPropertyPageSite* site) override;
    HRESULT Activate(HWND parent, const RECT* rect, bool modal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT SetObjects(std::uint32_t count, IUnknown** objects) override;
    HRESULT Show(std::uint32_t command) override;
    HRESULT Move(const RECT* rect) override;
    HRESULT IsPageDirty() override;
    HRESULT Apply() override;
    HRESULT Help(const char* helpFolder) override;
    HRESULT TranslateAccelerator(MSG* message) override;

    // The page's work.
    virtual HRESULT OnConnect(IUnknown* object);
    virtual HRESULT OnDisconnect();
    virtual HRESULT OnActivate();
    virtual HRESULT OnDeactivate();
    virtual HRESULT OnApplyChanges();
    virtual std::intptr_t OnReceiveMessage(HWND window, std::uint32_t message,
                                           std::uintptr_t wParam, std::intptr_t lParam);

    // The live dialog while the page is active, otherwise null.
    HWND PageWindow() const { return dialog_.get(); }
    const std::string& Name() const { return name_; }
    const StringResource& Title() const { return title_; }

protected:
    // `name` is for diagnostics and may be null.
    CBasePropertyPage(const char* name, const DialogTemplate& dialog, StringResource title);
    ~CBasePropertyPage() override;

    bool IsDirty() const { return dirty_; }
    void SetDirty(bool dirty) { dirty_ = dirty; }
    // The host's site, or null.
    IPropertyPageSite* PageSite() const { return site_.Get(); }

private:
    std::string name_;
    const DialogTemplate* template_;
    StringResource title_;
    ComPtr<IPropertyPageSite> site_;
    std::unique_ptr<Dialog> dialog_;
    bool dirty_ = false;
    bool connected_ = false;
};

}  // namespace velvica
