#pragma once

// The on-screen display of the television page: the volume bar, the channel list, the aspect,
// zoom and recording labels and the information bar's texts. The channel name, the group name
// and the list title are shortened in the display state when they do not fit.

#include "player/display/frame_context.h"

namespace velvica::player::display {

void DrawVolumeBar(FrameContext& frame);
void DrawChannelList(FrameContext& frame);
void DrawLabels(FrameContext& frame);
void DrawInformationTexts(FrameContext& frame);

}  // namespace velvica::player::display
