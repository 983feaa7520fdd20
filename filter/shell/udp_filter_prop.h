#pragma once
// CUdpFilterProp: the source filter's property page, "Basic settings". It shows the three
// network settings of a CPushSourceUdp (multicast group address, interface address, UDP
// port) in dialog resource 100 and lets a user change them.
//
// The page reads the filter's values into the dialog when it is activated, copies the
// dialog's values into the page when it is applied, and hands the page's values to the
// filter only when it is disconnected: every disconnect writes the values last loaded or
// applied (the filter takes them at its first Run). A value the page never loaded nor
// applied is not written, so a page connected and closed without being shown, or one whose
// filter could not report a value, leaves the filter's value as it was.
//
// Byte orders: the filter keeps addresses in network byte order, the address controls in
// host byte order; the port is in host byte order on both sides.

#include <cstdint>
#include <optional>

#include "filter/shell/udp_multicast.h"
#include "platform/com/com_ptr.h"
#include "platform/dialog/base_property_page.h"

namespace velvica {

class CUdpFilterProp final : public CBasePropertyPage {
public:
    static constexpr StringResource kTitle{40000, "Basic settings"};

    CUdpFilterProp();

    // Takes the object's IUdpMulticast; E_POINTER for null, the QueryInterface failure for
    // an object without it.
    HRESULT OnConnect(IUnknown* object) override;
    // Writes the page's values to the filter and lets it go.
    HRESULT OnDisconnect() override;
    // Fills the dialog from the filter; fails when the common controls cannot be set up
    // (E_FAIL) or the filter cannot report its port.
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    // Copies the dialog's values into the page.
    HRESULT OnApplyChanges() override;
    // Any WM_NOTIFY, and any WM_COMMAND from the port box, makes the page dirty.
    std::intptr_t OnReceiveMessage(HWND window, std::uint32_t message, std::uintptr_t wParam,
                                   std::intptr_t lParam) override;

private:
    ~CUdpFilterProp() override;

    ComPtr<IUdpMulticast> filter_;
    std::optional<std::uint32_t> group_;       // network byte order
    std::optional<std::uint32_t> nicAddress_;  // network byte order
    std::optional<std::uint16_t> port_;        // host byte order
    // Filled from the address controls, host byte order.
    std::uint32_t scratchGroup_ = 0;
    std::uint32_t scratchNicAddress_ = 0;
};

}  // namespace velvica
