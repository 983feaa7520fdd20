#pragma once
// The common-controls initialisation that code showing address controls and other common
// controls calls first. Every control class of the dialog model is always available, so the
// call only checks its argument; tests can make it fail to reach a caller's error path.

#include <cstdint>

namespace velvica {

struct INITCOMMONCONTROLSEX {
    std::uint32_t dwSize = 0;
    std::uint32_t dwICC = 0;
};
static_assert(sizeof(INITCOMMONCONTROLSEX) == 8);

inline constexpr std::uint32_t ICC_LISTVIEW_CLASSES = 0x0001;
inline constexpr std::uint32_t ICC_TREEVIEW_CLASSES = 0x0002;
inline constexpr std::uint32_t ICC_BAR_CLASSES = 0x0004;
inline constexpr std::uint32_t ICC_TAB_CLASSES = 0x0008;
inline constexpr std::uint32_t ICC_UPDOWN_CLASS = 0x0010;
inline constexpr std::uint32_t ICC_PROGRESS_CLASS = 0x0020;
inline constexpr std::uint32_t ICC_INTERNET_CLASSES = 0x0800;

// True unless `init` is null, its dwSize is not 8, or a failure was injected.
bool InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

namespace dialog_testing {
// Makes every following InitCommonControlsEx of this module fail (true) or succeed again.
void FailCommonControlsInit(bool fail);
}  // namespace dialog_testing

}  // namespace velvica
