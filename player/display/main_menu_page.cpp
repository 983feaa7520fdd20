/*
 * Paints the main menu from back to front, so the order of the blocks is the stacking order. Each
 * picture layer has its own Begin and End pair and is skipped when its picture is missing. The
 * selected entry in the display state decides both the icon and the position of the bar.
 */
#include "player/display/main_menu_page.h"

#include "player/display/text_format.h"

namespace velvica::player::display {

void DrawMainMenu(FrameContext& frame) {
    DisplayResources& res = frame.resources;
    DisplaySprites& sprites = res.sprites;
    const DisplayLayout& layout = frame.layout;
    const DisplayState& state = frame.state;
    const auto lineHeight = static_cast<float>(layout.menuLineHeight);

    // Background, stretched over the window.
    if (res.pictures.background) {
        sprites.menuBackground.Begin(kSpriteAlphaBlend);
        sprites.menuBackground.SetTransform(
            Transform2D::Scaling(layout.backgroundScale.x, layout.backgroundScale.y));
        sprites.menuBackground.Draw(*res.pictures.background, nullptr, 0xFFFFFFFF);
        sprites.menuBackground.End();
    }

    // Icon of the selected entry; -1 counts as "TV".
    const bool tvSelected = state.menuItem == 0 || state.menuItem == -1;
    // A selection other than -1, 0 or 1 shows no icon. The pointer is only borrowed; the resources
    // keep ownership.
    Texture* icon = tvSelected ? res.pictures.tv.get()
                               : (state.menuItem == 1 ? res.pictures.exit.get() : nullptr);
    if (icon != nullptr) {
        sprites.menuIcon.Begin(kSpriteAlphaBlend);
        sprites.menuIcon.SetTransform(
            Transform2D::Translation(layout.menuIconPosition.x, layout.menuIconPosition.y));
        // The top byte is the alpha: the TV icon is drawn at 180 of 255, the exit icon at 90.
        sprites.menuIcon.Draw(*icon, nullptr, tvSelected ? 0xB4FFFFFF : 0x5AFFFFFF);
        sprites.menuIcon.End();
    }

    // Selection bar behind the highlighted entry.
    if (res.pictures.menuBar) {
        // "Exit" puts the bar two line heights down, so a line height of 40 moves it by 80. Every
        // other selection leaves it at the first entry.
        const float y = state.menuItem == 1 ? layout.menuBarPosition.y + 2.0f * lineHeight
                                            : layout.menuBarPosition.y;
        sprites.menuBar.Begin(kSpriteAlphaBlend);
        sprites.menuBar.SetTransform(Transform2D::ScalingTranslation(
            layout.menuBarScale, layout.menuBarScale, layout.menuBarPosition.x, y));
        sprites.menuBar.Draw(*res.pictures.menuBar, nullptr, 0xC8FFFFFF);
        sprites.menuBar.End();
    }

    // Live preview of the playing channel.
    if (res.video.Exists() && state.videoPresenting) {
        // The placement supplies both the transform and the source rectangle, so the two have to
        // be used together.
        const SpritePlacement preview = PlacePreview(state.videoRect, frame.Window());
        // The one layer begun without the alpha blend flag.
        sprites.preview.Begin(kSpriteNoFlags);
        sprites.preview.SetTransform(preview.transform);
        sprites.preview.Draw(*res.video.texture, &preview.source, 0xFFFFFFFF);
        sprites.preview.End();
    }

    // Texts.
    DisplayFonts& fonts = res.fonts;
    // One Begin and End pair spans all three fonts. Each font is checked separately, so a missing
    // one drops only its own texts.
    sprites.texts.Begin(kSpriteAlphaBlend);
    if (fonts.group) {
        fonts.group->DrawText(kHelpHint, layout.menuHintRect, kTextWordBreak, 0x96FFFFFF);
    }
    if (fonts.title) {
        fonts.title->DrawText(kProgramTitle, layout.menuTitleRect, kTextLeft, 0x32FFFFFF);
    }
    if (fonts.menu) {
        fonts.menu->DrawText("TV", state.menuItemRects[0], kTextLeft, 0xC8FFFFFF);
        fonts.menu->DrawText("Exit", state.menuItemRects[1], kTextLeft, 0xC8FFFFFF);
    }
    sprites.texts.End();
}

}  // namespace velvica::player::display
