#pragma once

// Where the video picture, the DVB subtitle picture and the menu's video preview go: the
// arithmetic of aspect, overscan, zoom and subtitle placement, free of any drawing.

#include <cstdint>
#include <optional>

#include "player/display/transform2d.h"
#include "player/shell/player_state.h"

namespace velvica::player::display {

struct ScalePair {
    float x = 1.0f;
    float y = 1.0f;
};

struct FitResult {
    float scale = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
};

// A source rectangle of a texture and the transformation that places it.
struct SpritePlacement {
    Rect source{};
    Transform2D transform{};
};

struct WindowSize {
    float width = 0.0f;
    float height = 0.0f;
};

// Nearest integer, halves away from zero.
std::int64_t NearestInteger(double x);

// The forced picture proportion r: 0 for "Original" (1:1), else width / height.
float ForcedAspect(float aspectWidth, float aspectHeight);

// How a videoWidth x videoHeight picture is stretched to show the proportion r (0: not at all).
ScalePair AspectScale(float r, std::int32_t videoWidth, std::int32_t videoHeight,
                      float windowWidth);

// Scale and position of a w2 x h2 picture that fills the window in its limiting direction,
// enlarged about the centre by `zoom` and moved down by `pictureOffset`. Nothing for an empty
// picture or window.
std::optional<FitResult> FitPicture(std::int32_t w2, std::int32_t h2, WindowSize window, float zoom,
                                    float pictureOffset);

struct VideoInputs {
    std::int32_t videoWidth = 0;  // videoPixelWidth
    std::int32_t videoHeight = 0;
    float aspectWidth = 1.0f;
    float aspectHeight = 1.0f;
    float zoom = 1.0f;
    float pictureOffset = 1.0f;
    bool overscan = true;  // "overscansd"
};

// The video picture's source rectangle (with the overscan of SD pictures cropped) and
// transformation. Nothing when the picture or the window has no area.
std::optional<SpritePlacement> PlaceVideo(const VideoInputs& in, WindowSize window);

struct SubtitleInputs {
    float subtitleScale = 1.0f;
    float subtitleOffset = 0.0f;  // fraction of the window height
    float subtitleAspect = 0.0f;
    bool subtitleStretch = false;
    std::int32_t videoWidth = 0;
    std::int32_t videoHeight = 0;
};

// The 720-pixel DVB display in the 768 x 576 subtitle picture.
inline constexpr Rect kSubtitleSource{24, 0, 744, 576};

// The subtitle picture's placement: bottom-aligned, horizontally centred, scaled with the
// window and by subtitleScale, moved by subtitleOffset. Nothing when the window has no area.
std::optional<SpritePlacement> PlaceSubtitles(const SubtitleInputs& in, WindowSize window);

// The menu's live preview: 0.25 H high with the proportions 14:9 at (0.6 W, 0.6 H).
SpritePlacement PlacePreview(const Rect& videoRect, WindowSize window);

}  // namespace velvica::player::display
