#pragma once
// Dialog resource 100: the source filter's property page ("Basic settings"), and its
// control identifiers.

#include "platform/dialog/dialog_template.h"

namespace velvica {

inline constexpr int IDD_UDP_FILTER_PROP = 100;

inline constexpr int IDC_MULTICAST_ADDRESS = 1000;  // address control
inline constexpr int IDC_PORT = 1001;               // edit, digits only
inline constexpr int IDC_NIC_ADDRESS = 1002;        // address control
inline constexpr int IDC_AUDIO_PID = 1003;          // edit, disabled, never filled
inline constexpr int IDC_VIDEO_PID = 1004;          // edit, disabled, never filled
inline constexpr int IDC_AUTO_DEMUX = 1005;         // check box, disabled, never read

const DialogTemplate& UdpFilterPropDialog();

}  // namespace velvica
