#pragma once

// What the page drawing code works with while one frame is composed: the device, the resources,
// the layout and the display state (read, and for the in-place shortening written, under the
// display lock), and reusable buffers for the texts built per frame.

#include <string>

#include "player/display/device.h"
#include "player/display/display_layout.h"
#include "player/display/display_resources.h"
#include "player/display/picture_geometry.h"
#include "player/shell/player_state.h"

namespace velvica::player::display {

// Texts built while drawing; their capacity is kept from frame to frame.
struct TextBuffers {
    std::string listNumbers;
    std::string listNames;
    std::string streamInfo;
};

struct FrameContext {
    Device& device;
    DisplayResources& resources;
    const DisplayLayout& layout;
    DisplayState& state;
    TextBuffers& texts;
    bool overscan = true;  // "overscansd"

    WindowSize Window() const { return WindowSize{layout.windowWidth, layout.windowHeight}; }
};

}  // namespace velvica::player::display
