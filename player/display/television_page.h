#pragma once

// The television page: the video picture placed by aspect, zoom, picture offset and overscan,
// the DVB subtitle picture of the player's own mixer, the information panel and the overlays.

#include "player/display/frame_context.h"

namespace velvica::player::display {

void DrawTelevisionPage(FrameContext& frame);

// The steps, in drawing order.
void DrawVideoPicture(FrameContext& frame);
void DrawSubtitleOverlay(FrameContext& frame);

}  // namespace velvica::player::display
