/*
 * Draws the volume bar, channel list, labels and information texts from the frame's layout and
 * display state. Each function opens a sprite with Begin, places its pictures or texts, and closes
 * it with End; a picture or font that is absent is skipped while the rest is still drawn. Texts
 * are shortened or assembled just before they are drawn, with the joined strings kept in
 * frame.texts and the shortened ones written back to the state.
 */
#include "player/display/television_overlays.h"

#include <cmath>

#include "player/display/overlay_texts.h"
#include "player/display/text_format.h"

namespace velvica::player::display {
namespace {

std::int32_t Trunc(double x) {
    return static_cast<std::int32_t>(std::trunc(x));
}

}  // namespace

void DrawVolumeBar(FrameContext& frame) {
    DisplayPictures& pictures = frame.resources.pictures;
    const DisplayLayout& layout = frame.layout;
    const float w = layout.windowWidth;
    const float h = layout.windowHeight;
    const auto lineHeight = static_cast<float>(layout.menuLineHeight);
    const float s = lineHeight / 32.0f;
    const float step = 8.0f * s + 2.0f;
    // Starts one step before the first segment, since the loop advances x first. With s = 1 and a
    // width of 1920, x is 1616, the segments begin at 1626 to 1816, and the last starts 8 pixels
    // before 95 % of the width.
    float x = w - 168.0f * s - 40.0f - 0.05f * w;
    const float y = lineHeight + 0.05f * h;
    const std::int32_t lit = LitVolumeSegments(frame.state.volumeShown);

    Sprite& sprite = frame.resources.sprites.volume;
    sprite.Begin(kSpriteNoFlags);
    for (std::int32_t segment = 0; segment < 20; ++segment) {
        // Advances even when the picture is missing, so the other segments keep their places.
        x += step;
        Texture* picture = segment < lit ? pictures.volumeOn.get() : pictures.volumeOff.get();
        if (picture == nullptr) {
            continue;
        }
        sprite.SetTransform(Transform2D::ScalingTranslation(s, s, x, y));
        sprite.Draw(*picture, nullptr, segment < lit ? 0xC8FFFFFF : 0x96FFFFFF);
    }
    sprite.End();
}

void DrawChannelList(FrameContext& frame) {
    DisplayResources& res = frame.resources;
    const DisplayLayout& layout = frame.layout;
    DisplayState& state = frame.state;

    // The drawing order is background, highlight, title strip, then texts, so the translucent
    // highlight lies over the background and the letters stay on top.
    if (res.pictures.black) {
        Sprite& background = res.sprites.listBackground;
        background.Begin(kSpriteNoFlags);
        background.SetTransform(Transform2D::ScalingTranslation(
            layout.listBackgroundScale.x, layout.listBackgroundScale.y, layout.listOrigin.x,
            layout.listOrigin.y));
        background.Draw(*res.pictures.black, nullptr, 0x96FFFFFF);
        background.End();
    }
    if (res.pictures.highlight) {
        Sprite& highlight = res.sprites.listHighlight;
        highlight.Begin(kSpriteNoFlags);
        // Row 0 sits at the list origin; with rows 30 pixels high, listHighlight 3 moves the strip
        // down by 90.
        highlight.SetTransform(Transform2D::ScalingTranslation(
            layout.listStripScale.x, layout.listStripScale.y, layout.listOrigin.x,
            static_cast<float>(layout.listRowHeight * state.listHighlight) + layout.listOrigin.y));
        highlight.Draw(*res.pictures.highlight, nullptr, state.selectionColour);
        highlight.End();
    }
    if (res.pictures.black) {
        Sprite& title = res.sprites.listTitle;
        title.Begin(kSpriteNoFlags);
        title.SetTransform(Transform2D::ScalingTranslation(
            layout.listStripScale.x, layout.listStripScale.y, layout.listOrigin.x,
            static_cast<float>(Trunc(0.05 * layout.windowHeight))));
        title.Draw(*res.pictures.black, nullptr, 0x96FFFFFF);
        title.End();
    }

    DeviceFont* font = res.fonts.list.get();
    // Checked before Begin, so leaving here does not leave the text sprite open; the strips drawn
    // so far remain.
    if (font == nullptr) {
        return;
    }
    res.sprites.texts.Begin(kSpriteAlphaBlend);
    // Must precede DrawText, because it changes the very string that is drawn.
    ShortenListTitle(state.listTitle, layout.listNameChars);
    font->DrawText(state.listTitle, state.channelListRect, kTextCenter, 0xFFEEEE00);
    // Numbers and names are two text blocks in one font, drawn into separate rectangles so that
    // each column has its own colour and left edge.
    BuildListNumbers(state.listRowNumbers, frame.texts.listNumbers);
    font->DrawText(frame.texts.listNumbers, layout.listRowsRect, kTextLeft, 0xFFEEEE00);
    BuildListNames(state.listRowNames, layout.listNameChars, frame.texts.listNames);
    font->DrawText(frame.texts.listNames, layout.listNamesRect, kTextLeft, 0xFFFFFFFF);
    res.sprites.texts.End();
}

void DrawLabels(FrameContext& frame) {
    const DisplayState& state = frame.state;
    DeviceFont* font = frame.resources.fonts.menu.get();
    // Without a font or a visible label the text sprite is not begun at all.
    if (font == nullptr ||
        !(state.aspectLabelVisible || state.zoomLabelVisible || state.recordingTextVisible)) {
        return;
    }
    const DisplayLayout& layout = frame.layout;
    const double w = layout.windowWidth;
    const double h = layout.windowHeight;
    const double t = layout.menuLineHeight;
    const std::int32_t right = Trunc(0.95 * w);
    const std::int32_t bottom = Trunc(h);
    frame.resources.sprites.texts.Begin(kSpriteAlphaBlend);
    // Each label owns a fixed row, two, three or four menu lines below 5 % of the height, so
    // hiding one does not move the others. With a height of 1080 and lines of 32 the tops are 118,
    // 150 and 182.
    if (state.aspectLabelVisible) {
        font->DrawText(AspectLabel(state.aspectMode),
                       Rect{Trunc(0.04 * w), Trunc(0.05 * h + 2.0 * t), right, bottom}, kTextRight,
                       0xC8FFFFFF);
    }
    if (state.zoomLabelVisible) {
        font->DrawText(state.zoomText,
                       Rect{Trunc(0.05 * w), Trunc(0.05 * h + 3.0 * t), right, bottom}, kTextRight,
                       0xC8FFFFFF);
    }
    if (state.recordingTextVisible) {
        font->DrawText(state.recordingText,
                       Rect{Trunc(0.05 * w), Trunc(0.05 * h + 4.0 * t), right, bottom}, kTextRight,
                       0xB4FF0000);
    }
    frame.resources.sprites.texts.End();
}

void DrawInformationTexts(FrameContext& frame) {
    DisplayFonts& fonts = frame.resources.fonts;
    const DisplayLayout& layout = frame.layout;
    DisplayState& state = frame.state;
    const Rect& panel = layout.infoPanel;

    frame.resources.sprites.texts.Begin(kSpriteAlphaBlend);
    // Clock, number and stream details share the whole panel rectangle; only their alignment flags
    // keep them apart.
    if (fonts.clock) {
        fonts.clock->DrawText(state.clockText, panel, kTextRight, 0xFFFFFFFF);
    }
    if (fonts.number) {
        fonts.number->DrawText(state.numberText, panel, kTextLeft, 0xFFFFFF00);
    }

    // The name may use three quarters of the text width, starting after the indent kept for the
    // number.
    const std::int32_t nameWidth = Trunc(0.75 * layout.panelTextWidth);
    const Rect nameRect{panel.left + layout.numberIndent, panel.top,
                        panel.left + layout.numberIndent + nameWidth, panel.bottom};
    // The name goes first because the group's fit depends on the name as it will be drawn. Both
    // run even when the fonts are missing, so the state is shortened either way.
    ShortenChannelName(state.nameText, layout.panelTextWidth, layout.nameCharWidth);
    ShortenGroupName(state.groupText, state.nameText,
                     GroupFit{layout.panelTextWidth, layout.numberIndent, layout.nameCharWidth,
                              layout.groupCharWidth, layout.groupRightMargin});
    // The rectangle is one name line high and ends groupRightMargin before the panel's edge,
    // leaving that strip free of the group name.
    if (fonts.group) {
        fonts.group->DrawText(state.groupText,
                              Rect{panel.left, panel.top, panel.right - layout.groupRightMargin,
                                   panel.top + layout.nameLineHeight},
                              kTextRight | kTextSingleLine, 0xA0C8C8FF);
    }
    if (fonts.name) {
        fonts.name->DrawText(state.nameText, nameRect, kTextLeft, 0xFFFFFFFF);
    }
    if (fonts.stream) {
        BuildStreamInfo(state.streamTexts, frame.texts.streamInfo);
        fonts.stream->DrawText(frame.texts.streamInfo, panel, kTextRight | kTextBottom, 0xFFFAFAFA);
    }
    frame.resources.sprites.texts.End();
}

}  // namespace velvica::player::display
