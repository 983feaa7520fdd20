/*
 * Describes the property page's layout as constant data and hands it out by reference. The address
 * and port controls are enabled, while the check box and both PID boxes start disabled.
 */
#include "filter/shell/udp_filter_prop_dialog.h"

namespace velvica {

namespace {

constexpr std::uint32_t kEditStyle = WS_BORDER | WS_TABSTOP;

// Rectangles are x, y, width, height in dialog units. The widest label ends at 22 + 56 = 78, clear
// of the input column at 83. Labels share IDC_STATIC because no code addresses them singly.
constexpr ControlTemplate kControls[] = {
    {IDC_MULTICAST_ADDRESS, WC_IPADDRESS, {83, 23, 100, 15}, "", WS_TABSTOP},
    {IDC_NIC_ADDRESS, WC_IPADDRESS, {83, 43, 100, 15}, "", WS_TABSTOP},
    {IDC_PORT, WC_EDIT, {83, 63, 40, 14}, "", kEditStyle | ES_NUMBER | ES_AUTOHSCROLL},
    {IDC_AUTO_DEMUX,
     WC_BUTTON,
     {22, 82, 194, 10},
     "Auto add and configure Microsoft MPEG-2 demultiplexer",
     BS_AUTOCHECKBOX | WS_TABSTOP | WS_DISABLED},
    {IDC_AUDIO_PID, WC_EDIT, {83, 97, 40, 14}, "", kEditStyle | WS_DISABLED},
    {IDC_VIDEO_PID, WC_EDIT, {83, 116, 40, 14}, "", kEditStyle | WS_DISABLED},
    {IDC_STATIC, WC_STATIC, {22, 30, 56, 8}, "Multicast address", SS_LEFT},
    {IDC_STATIC, WC_STATIC, {22, 50, 40, 8}, "NIC address", SS_LEFT},
    {IDC_STATIC, WC_STATIC, {22, 69, 14, 8}, "Port", SS_LEFT},
    {IDC_STATIC, WC_STATIC, {22, 103, 32, 8}, "Audio PID", SS_LEFT | WS_DISABLED},
    {IDC_STATIC, WC_STATIC, {22, 122, 32, 8}, "Video PID", SS_LEFT | WS_DISABLED},
};

// WS_CHILD and DS_CONTROL let the page sit inside a host's window as part of its dialog.
constexpr DialogTemplate kDialog{IDD_UDP_FILTER_PROP,
                                 "Properties",
                                 8,
                                 "Ms Shell Dlg 2",
                                 {0, 0, 238, 209},
                                 WS_CHILD | DS_SETFONT | DS_CONTROL,
                                 kControls};

}  // namespace

// The reference stays valid for the whole run, since kDialog has static storage.
const DialogTemplate& UdpFilterPropDialog() {
    return kDialog;
}

}  // namespace velvica
