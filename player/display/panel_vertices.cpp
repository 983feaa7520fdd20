/*
 * Builds the window gradient and the info panel as quads of four vertices and draws one quad at a
 * time. BuildPanelVertices puts the gradient at index 0 and the panel at 4, and DrawQuad takes
 * that index as `first`. Upright quads with a flat or vertical colour run become pixel-aligned
 * fills, and other quads go to SDL as two triangles.
 */
#include "player/display/panel_vertices.h"

#include <algorithm>
#include <cmath>

namespace velvica::player::display {
namespace {

// The corner order is left bottom, left top, right bottom, right top. DrawQuad reads corners by
// position, so both must change together.
void SetQuad(PanelVertices& vertices, std::size_t first, float left, float top, float right,
             float bottom, std::uint32_t topColour, std::uint32_t bottomColour) {
    vertices[first + 0] = PanelVertex{left, bottom, 0.0f, 1.0f, bottomColour, 0.0f, 1.0f};
    vertices[first + 1] = PanelVertex{left, top, 0.0f, 1.0f, topColour, 0.0f, 0.0f};
    vertices[first + 2] = PanelVertex{right, bottom, 0.0f, 1.0f, bottomColour, 1.0f, 1.0f};
    vertices[first + 3] = PanelVertex{right, top, 0.0f, 1.0f, topColour, 1.0f, 0.0f};
}

// Rounds halves upwards, for negative values too: 10.5 gives 11 and -0.5 gives 0. Quads that share
// an edge therefore meet without a gap.
std::int32_t Edge(float x) {
    return static_cast<std::int32_t>(std::floor(x + 0.5f));
}

SDL_Color ToSdlColour(std::uint32_t argb) {
    return SDL_Color{static_cast<Uint8>(argb >> 16), static_cast<Uint8>(argb >> 8),
                     static_cast<Uint8>(argb), static_cast<Uint8>(argb >> 24)};
}

// Blends all four channels, alpha included. `t` must lie within 0 to 1, or a channel could leave
// its byte and spill into the next one.
std::uint32_t Mix(std::uint32_t from, std::uint32_t to, double t) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double a = (from >> shift) & 0xFF;
        const double b = (to >> shift) & 0xFF;
        out |= static_cast<std::uint32_t>(std::lround(a + (b - a) * t)) << shift;
    }
    return out;
}

}  // namespace

PanelVertices BuildPanelVertices(std::int32_t width, std::int32_t height, const Rect& infoPanel) {
    PanelVertices vertices{};
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    SetQuad(vertices, 0, 0.0f, 0.0f, w, h, kGradientTop, kGradientBottom);
    // Only the top and bottom come from infoPanel. The sides are 5 and 95 % of the width, so 50
    // and 950 for 1000.
    SetQuad(vertices, 4, static_cast<float>(0.05 * width), static_cast<float>(infoPanel.top),
            static_cast<float>(0.95 * width), static_cast<float>(infoPanel.bottom), kPanelColour,
            kPanelColour);
    return vertices;
}

void DrawQuad(Device& device, const PanelVertices& vertices, std::size_t first) {
    // An index without four vertices from it onwards draws nothing.
    if (first + 3 >= vertices.size()) {
        return;
    }
    const PanelVertex& leftBottom = vertices[first + 0];
    const PanelVertex& leftTop = vertices[first + 1];
    const PanelVertex& rightBottom = vertices[first + 2];
    const PanelVertex& rightTop = vertices[first + 3];
    // Exact comparison works because SetQuad stores the same value in both corners of a side.
    const bool axisAligned = leftBottom.x == leftTop.x && rightBottom.x == rightTop.x &&
                             leftBottom.y == rightBottom.y && leftTop.y == rightTop.y;
    const bool verticalGradient =
        leftBottom.colour == rightBottom.colour && leftTop.colour == rightTop.colour;
    if (axisAligned && verticalGradient) {
        const Rect area{
            Edge(std::min(leftTop.x, rightTop.x)), Edge(std::min(leftTop.y, leftBottom.y)),
            Edge(std::max(leftTop.x, rightTop.x)), Edge(std::max(leftTop.y, leftBottom.y))};
        if (leftTop.colour == leftBottom.colour) {
            device.FillRect(area, leftTop.colour);
            return;
        }
        // Colours are interpolated at pixel centres, one row at a time, as a shaded quad is.
        const float top = leftTop.y;
        const float span = leftBottom.y - leftTop.y;
        // Rows outside the output are skipped, but `t` is still measured from the unclipped top,
        // so clipping does not shift the gradient.
        const std::int32_t firstRow = std::max(area.top, 0);
        const std::int32_t lastRow = std::min(area.bottom, device.OutputHeight());
        for (std::int32_t y = firstRow; y < lastRow; ++y) {
            // For a quad from 0 to 100, row 0 gets 0.005 and row 99 gets 0.995. A zero span never
            // reaches this division, since the area then has no rows.
            const double t = std::clamp((y + 0.5 - top) / span, 0.0, 1.0);
            device.FillRect(Rect{area.left, y, area.right, y + 1},
                            Mix(leftTop.colour, leftBottom.colour, t));
        }
        return;
    }
    std::array<SDL_Vertex, 4> points{};
    for (std::size_t i = 0; i < 4; ++i) {
        const PanelVertex& v = vertices[first + i];
        points[i] = SDL_Vertex{SDL_FPoint{v.x, v.y}, ToSdlColour(v.colour), SDL_FPoint{v.u, v.v}};
    }
    // Two triangles sharing the diagonal from left top to right bottom.
    static constexpr int kStrip[6] = {0, 1, 2, 1, 3, 2};
    // Geometry without a texture uses the renderer's draw blend mode, so it has to be set first.
    SDL_SetRenderDrawBlendMode(device.Renderer(),
                               device.AlphaBlending() ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_RenderGeometry(device.Renderer(), nullptr, points.data(), 4, kStrip, 6);
}

}  // namespace velvica::player::display
