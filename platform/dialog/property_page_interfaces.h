#pragma once
// IPropertyPage and IPropertyPageSite: how a host (a property frame) drives a property page
// of an object, and how the page tells the host about itself.
//
// The host gives the page its site, hands it the objects (SetObjects), activates it as a
// child of its frame window, moves and shows it, asks whether it is dirty, applies it,
// deactivates it, and finally hands it no objects (SetObjects(0, null)) and no site.

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/dialog/dialog_messages.h"
#include "platform/media/format_blocks.h"

namespace velvica {

struct SIZE {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
};

// What GetPageInfo fills. pszTitle comes from CoTaskMemAlloc and the caller frees it; the
// page's size is in pixels. Texts are UTF-8.
struct PROPPAGEINFO {
    std::uint32_t cb = 0;
    char* pszTitle = nullptr;
    SIZE size;
    char* pszDocString = nullptr;
    char* pszHelpFile = nullptr;
    std::uint32_t dwHelpContext = 0;
};

// OnStatusChange flags.
inline constexpr std::uint32_t PROPPAGESTATUS_DIRTY = 0x1;
inline constexpr std::uint32_t PROPPAGESTATUS_VALIDATE = 0x2;
inline constexpr std::uint32_t PROPPAGESTATUS_CLEAN = 0x4;

class IPropertyPageSite : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{B196B28C-BAB4-101A-B69C-00AA00341D07}");

    // Slot 3. The page's state changed (PROPPAGESTATUS_ flags).
    virtual HRESULT OnStatusChange(std::uint32_t flags) = 0;
    // Slot 4.
    virtual HRESULT GetLocaleID(std::uint32_t* localeId) = 0;
    // Slot 5.
    virtual HRESULT GetPageContainer(IUnknown** container) = 0;
    // Slot 6. S_OK when the host used the keystroke.
    virtual HRESULT TranslateAccelerator(MSG* message) = 0;

protected:
    ~IPropertyPageSite() = default;
};

class IPropertyPage : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{B196B28D-BAB4-101A-B69C-00AA00341D07}");

    // Slot 3. Gives the page its site (AddRef'ed), or takes it away with null.
    virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
    // Slot 4. Creates the page's dialog as a child of `parent` at `rect` and shows it.
    virtual HRESULT Activate(HWND parent, const RECT* rect, bool modal) = 0;
    // Slot 5. Destroys the dialog.
    virtual HRESULT Deactivate() = 0;
    // Slot 6.
    virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
    // Slot 7. The objects whose properties the page shows; 0 and null disconnect the page.
    virtual HRESULT SetObjects(std::uint32_t count, IUnknown** objects) = 0;
    // Slot 8. SW_SHOW, SW_SHOWNORMAL or SW_HIDE.
    virtual HRESULT Show(std::uint32_t command) = 0;
    // Slot 9.
    virtual HRESULT Move(const RECT* rect) = 0;
    // Slot 10. S_OK when the page holds changes not yet applied, otherwise S_FALSE.
    virtual HRESULT IsPageDirty() = 0;
    // Slot 11.
    virtual HRESULT Apply() = 0;
    // Slot 12.
    virtual HRESULT Help(const char* helpFolder) = 0;
    // Slot 13.
    virtual HRESULT TranslateAccelerator(MSG* message) = 0;

protected:
    ~IPropertyPage() = default;
};

inline constexpr IID IID_IPropertyPageSite = IPropertyPageSite::kIid;
inline constexpr IID IID_IPropertyPage = IPropertyPage::kIid;

}  // namespace velvica
