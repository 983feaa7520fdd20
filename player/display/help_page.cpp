/*
 * Draws the help page from back to front: gradient, picture, then text. The picture and text
 * rectangles are derived from the window size on each call, so they stay aligned after a resize. A
 * missing picture or font drops only its own layer.
 */
#include "player/display/help_page.h"

#include <cmath>

#include "player/display/text_format.h"

namespace velvica::player::display {
namespace {

std::int32_t Trunc(double x) {
    return static_cast<std::int32_t>(std::trunc(x));
}

}  // namespace

Rect HelpPageRect(float windowWidth, float windowHeight) {
    const double w = windowWidth;
    const double h = windowHeight;
    // A 1280 x 720 window gives left 32, top 18, right 1248 and bottom 702.
    return Rect{Trunc(0.025 * w), Trunc(0.025 * h), Trunc(0.975 * w), Trunc(0.975 * h)};
}

Rect HelpTextRect(float windowWidth, float windowHeight) {
    Rect r = HelpPageRect(windowWidth, windowHeight);
    return Rect{r.left + 30, r.top + 30, r.right - 30, r.bottom - 30};
}

void DrawHelpPage(FrameContext& frame) {
    DisplayResources& res = frame.resources;
    const DisplayLayout& layout = frame.layout;

    // The window gradient starts at vertex 0; the info panel starts at 4.
    DrawQuad(frame.device, res.vertices, 0);

    const Rect page = HelpPageRect(layout.windowWidth, layout.windowHeight);
    if (res.pictures.help) {
        Sprite& sprite = res.sprites.help;
        sprite.Begin(kSpriteAlphaBlend);
        // Dividing by 512 makes a 512 x 512 picture fill the page exactly: a page 1216 wide gives
        // a scale of 2.375.
        sprite.SetTransform(Transform2D::ScalingTranslation(
            static_cast<float>(page.right - page.left) / 512.0f,
            static_cast<float>(page.bottom - page.top) / 512.0f, static_cast<float>(page.left),
            static_cast<float>(page.top)));
        sprite.Draw(*res.pictures.help, nullptr, 0xFFFFFFFF);
        sprite.End();
    }
    if (res.fonts.menu) {
        res.fonts.menu->DrawText(kHelpText, HelpTextRect(layout.windowWidth, layout.windowHeight),
                                 kTextWordBreak, 0xFFEEEE00);
    }
}

}  // namespace velvica::player::display
