/*
 * Composes the television page from back to front: video, subtitles, information panel, volume
 * bar, channel list, labels and information texts. The state's flags decide which layers appear,
 * and later layers cover earlier ones. The two picture steps copy the state into plain inputs, ask
 * the geometry functions for a placement and draw with it.
 */
#include "player/display/television_page.h"

#include "player/display/television_overlays.h"

namespace velvica::player::display {

// The caller must have checked that the video exists, as its texture is dereferenced here.
void DrawVideoPicture(FrameContext& frame) {
    const DisplayState& state = frame.state;
    VideoInputs in;
    in.videoWidth = state.videoPixelWidth;
    in.videoHeight = state.videoPixelHeight;
    in.aspectWidth = state.aspectWidth;
    in.aspectHeight = state.aspectHeight;
    in.zoom = state.zoom;
    in.pictureOffset = state.pictureOffset;
    in.overscan = frame.overscan;
    const std::optional<SpritePlacement> placement = PlaceVideo(in, frame.Window());
    // No placement means an empty picture or window, so the sprite is not begun.
    if (!placement) {
        return;
    }
    Sprite& sprite = frame.resources.sprites.video;
    sprite.Begin(kSpriteNoFlags);
    sprite.SetTransform(placement->transform);
    sprite.Draw(*frame.resources.video.texture, &placement->source, 0xFFFFFFFF);
    sprite.End();
}

// Needs a subtitle texture, which the page checks before calling.
void DrawSubtitleOverlay(FrameContext& frame) {
    const DisplayState& state = frame.state;
    SubtitleInputs in;
    in.subtitleScale = state.subtitleScale;
    in.subtitleOffset = state.subtitleOffset;
    in.subtitleAspect = state.subtitleAspect;
    in.subtitleStretch = state.subtitleStretch;
    in.videoWidth = state.videoPixelWidth;
    in.videoHeight = state.videoPixelHeight;
    const std::optional<SpritePlacement> placement = PlaceSubtitles(in, frame.Window());
    if (!placement) {
        return;
    }
    Sprite& sprite = frame.resources.sprites.subtitles;
    sprite.Begin(kSpriteNoFlags);
    sprite.SetTransform(placement->transform);
    sprite.Draw(*frame.resources.subtitles, &placement->source, 0xFFFFFFFF);
    sprite.End();
}

void DrawTelevisionPage(FrameContext& frame) {
    const DisplayState& state = frame.state;
    if (frame.resources.video.Exists() && state.videoPresenting) {
        DrawVideoPicture(frame);
    }
    if (state.subtitleVisible && frame.resources.subtitles) {
        DrawSubtitleOverlay(frame);
    }
    if (state.infoVisible) {
        // Vertex 4 begins the panel's quad. It is drawn well before its texts, so the volume bar,
        // list and labels lie between the two.
        DrawQuad(frame.device, frame.resources.vertices, 4);
    }
    if (state.volumeVisible) {
        DrawVolumeBar(frame);
    }
    if (state.channelListVisible) {
        DrawChannelList(frame);
    }
    DrawLabels(frame);
    if (state.infoVisible) {
        DrawInformationTexts(frame);
    }
}

}  // namespace velvica::player::display
