#pragma once

// The two coloured quads of the display, in screen space: quad 0 covers the window with a
// vertical gradient (blue at the bottom, dark blue at the top) behind the help page, quad 1 is
// the information bar's translucent panel. Each quad is a triangle strip of four vertices:
// (left, bottom), (left, top), (right, bottom), (right, top).

#include <array>
#include <cstdint>

#include "player/display/device.h"
#include "player/shell/player_state.h"

namespace velvica::player::display {

struct PanelVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float rhw = 1.0f;
    std::uint32_t colour = 0;  // ARGB
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(PanelVertex) == 28, "one vertex is 28 bytes");

inline constexpr std::uint32_t kGradientBottom = 0xFF0000FF;
inline constexpr std::uint32_t kGradientTop = 0xFF000050;
inline constexpr std::uint32_t kPanelColour = 0x960A0A0A;

using PanelVertices = std::array<PanelVertex, 8>;

// Fills the eight vertices for a window of width x height and the information panel.
PanelVertices BuildPanelVertices(std::int32_t width, std::int32_t height, const Rect& infoPanel);

// Draws the quad whose first vertex is `first` (0 or 4), untextured, blending with source alpha
// while the device's blend state is on.
void DrawQuad(Device& device, const PanelVertices& vertices, std::size_t first);

}  // namespace velvica::player::display
