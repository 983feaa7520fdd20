/*
 * Moves three network settings between a connected filter and the dialog's controls, with the
 * optional members as the holding place in between. OnActivate fills both controls and members
 * from the filter, OnApplyChanges refills the members from the controls, and OnDisconnect passes
 * them on. An empty optional means "nothing to write", so both connecting and disconnecting clear
 * all three.
 */
#include "filter/shell/udp_filter_prop.h"

#include <arpa/inet.h>

#include "filter/shell/udp_filter_prop_dialog.h"
#include "platform/dialog/common_controls.h"
#include "platform/dialog/dialog_items.h"

namespace velvica {

CUdpFilterProp::CUdpFilterProp() : CBasePropertyPage(nullptr, UdpFilterPropDialog(), kTitle) {}

CUdpFilterProp::~CUdpFilterProp() = default;

HRESULT CUdpFilterProp::OnConnect(IUnknown* object) {
    if (object == nullptr)
        return E_POINTER;
    // Values held from an earlier connection must not reach the new object at its disconnect.
    group_.reset();
    nicAddress_.reset();
    port_.reset();
    return object->QueryInterface(IID_IUdpMulticast, filter_.PutVoid());
}

HRESULT CUdpFilterProp::OnDisconnect() {
    if (filter_) {
        if (group_)
            filter_->SetMulticastIp(*group_);
        if (nicAddress_)
            filter_->SetNicIp(*nicAddress_);
        if (port_)
            filter_->SetPort(*port_);
        // Dropped only after the writes above; a repeated disconnect then finds no filter and
        // writes nothing.
        filter_ = nullptr;
    }
    group_.reset();
    nicAddress_.reset();
    port_.reset();
    return S_OK;
}

HRESULT CUdpFilterProp::OnActivate() {
    const INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
    if (!InitCommonControlsEx(&init))
        return E_FAIL;
    if (!filter_)
        return E_UNEXPECTED;
    const HWND dialog = PageWindow();

    std::uint32_t address = 0;
    if (SUCCEEDED(filter_->GetMulticastIp(&address))) {
        SendDlgItemMessage(dialog, IDC_MULTICAST_ADDRESS, IPM_SETADDRESS, 0, ntohl(address));
        group_ = address;
    }
    if (SUCCEEDED(filter_->GetNicIp(&address))) {
        SendDlgItemMessage(dialog, IDC_NIC_ADDRESS, IPM_SETADDRESS, 0, ntohl(address));
        nicAddress_ = address;
    }
    std::uint16_t port = 0;
    // Only the port's result is returned; an address that cannot be read just leaves its control
    // and member unset.
    const HRESULT hr = filter_->GetPort(&port);
    if (SUCCEEDED(hr)) {
        SetDlgItemInt(dialog, IDC_PORT, port, false);
        port_ = port;
    }
    return hr;
}

HRESULT CUdpFilterProp::OnDeactivate() {
    return S_OK;
}

HRESULT CUdpFilterProp::OnApplyChanges() {
    const HWND dialog = PageWindow();
    // Once the dialog is gone there is nothing to read; the page keeps its values.
    if (dialog == nullptr)
        return S_OK;
    SendDlgItemMessage(dialog, IDC_MULTICAST_ADDRESS, IPM_GETADDRESS, 0,
                       reinterpret_cast<std::intptr_t>(&scratchGroup_));
    SendDlgItemMessage(dialog, IDC_NIC_ADDRESS, IPM_GETADDRESS, 0,
                       reinterpret_cast<std::intptr_t>(&scratchNicAddress_));
    // An empty box reads as 0, and only the low 16 bits are kept: 70000 becomes 4464.
    port_ = static_cast<std::uint16_t>(GetDlgItemInt(dialog, IDC_PORT, nullptr, false) & 0xFFFFu);
    group_ = htonl(scratchGroup_);
    nicAddress_ = htonl(scratchNicAddress_);
    return S_OK;
}

std::intptr_t CUdpFilterProp::OnReceiveMessage(HWND window, std::uint32_t message,
                                               std::uintptr_t wParam, std::intptr_t lParam) {
    // The low word of wParam is the control's identifier; the high word, the notification code, is
    // not checked.
    if (message == WM_NOTIFY || (message == WM_COMMAND && LOWORD(wParam) == IDC_PORT)) {
        SetDirty(true);
        if (IPropertyPageSite* site = PageSite())
            site->OnStatusChange(PROPPAGESTATUS_DIRTY);
        return 1;
    }
    return CBasePropertyPage::OnReceiveMessage(window, message, wParam, lParam);
}

}  // namespace velvica
