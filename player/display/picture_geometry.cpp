/*
 * Turns picture sizes, aspect settings and the window size into a source rectangle and a
 * scale-and-translate transformation, keeping no state between calls. For video, a target
 * proportion becomes a stretch on one axis, and the stretched, cropped size is then fitted into
 * the window with one uniform scale and two offsets. Subtitles and the preview skip that chain and
 * are placed from the window size directly.
 */
#include "player/display/picture_geometry.h"

#include <algorithm>
#include <cmath>

namespace velvica::player::display {
namespace {

// Requiring a full pixel on both sides also keeps the divisions by window.height away from zero.
bool HasArea(WindowSize window) {
    return window.width >= 1.0f && window.height >= 1.0f;
}

}  // namespace

std::int64_t NearestInteger(double x) {
    return std::llround(x);
}

float ForcedAspect(float aspectWidth, float aspectHeight) {
    // A zero aspectHeight gives the same "no stretch" answer as 1:1, so the division below never
    // sees it.
    if ((aspectWidth == 1.0f && aspectHeight == 1.0f) || aspectHeight == 0.0f) {
        return 0.0f;
    }
    return aspectWidth / aspectHeight;
}

ScalePair AspectScale(float r, std::int32_t videoWidth, std::int32_t videoHeight,
                      float windowWidth) {
    if (r == 0.0f || videoWidth <= 0 || videoHeight <= 0) {
        return {1.0f, 1.0f};
    }
    const float w = static_cast<float>(videoWidth);
    const float h = static_cast<float>(videoHeight);
    const float shape = w / h;
    // Already that shape to two decimals.
    if (std::floor(100.0f * r) == std::floor(100.0f * shape)) {
        // With 1920 x 1080 and r = 16/9 both floors are 177, so the pixels stay unstretched.
        return {1.0f, 1.0f};
    }
    // Wider than the window: make it flatter instead of wider.
    const auto wanted = static_cast<std::uint64_t>(NearestInteger(h * r));
    const auto room = static_cast<std::uint64_t>(NearestInteger(windowWidth));
    // 720 x 576 at r = 16/9 wants a width of 1024. A 1920-wide window has room, so x becomes 1024
    // / 720 = 1.42; an 800-wide one does not, so y becomes 720 / 1024 = 0.70.
    if (wanted > room && shape < r) {
        return {1.0f, w / (r * h)};
    }
    return {h * r / w, 1.0f};
}

std::optional<FitResult> FitPicture(std::int32_t w2, std::int32_t h2, WindowSize window, float zoom,
                                    float pictureOffset) {
    if (w2 <= 0 || h2 <= 0 || !HasArea(window)) {
        return std::nullopt;
    }
    const float pw = static_cast<float>(w2);
    const float ph = static_cast<float>(h2);
    FitResult fit;
    // The smaller ratio decides: 1024 x 576 in a 1920 x 1200 window has 1.6 against 1.78, so the
    // width limits, the scale is 1.875 and 60 pixels stay free above and below at zoom 1.
    if (window.width / window.height <= pw / ph) {
        fit.scale = zoom * window.width / pw;
    } else {
        fit.scale = zoom * window.height / ph;
    }
    fit.x = (window.width - pw * fit.scale) / 2.0f;
    fit.y = (window.height - ph * fit.scale) / 2.0f + pictureOffset;
    return fit;
}

std::optional<SpritePlacement> PlaceVideo(const VideoInputs& in, WindowSize window) {
    if (in.videoWidth <= 0 || in.videoHeight <= 0) {
        return std::nullopt;
    }
    const float r = ForcedAspect(in.aspectWidth, in.aspectHeight);
    const ScalePair aspect = AspectScale(r, in.videoWidth, in.videoHeight, window.width);

    const double w = in.videoWidth;
    const double h = in.videoHeight;
    double cropLeft = 0.0;
    double cropTop = 0.0;
    double croppedWidth = w;
    double croppedHeight = h;
    // Crops about 1.5 % at each edge: 720 x 576 gives the source (10, 8) to (708, 566).
    if (in.overscan && in.videoHeight <= 576) {
        cropLeft = std::trunc(0.015 * w);
        cropTop = std::trunc(0.015 * h);
        croppedWidth = 0.97 * w;
        croppedHeight = 0.97 * h;
    }
    SpritePlacement placement;
    placement.source = Rect{static_cast<std::int32_t>(cropLeft), static_cast<std::int32_t>(cropTop),
                            static_cast<std::int32_t>(std::trunc(cropLeft + croppedWidth)),
                            static_cast<std::int32_t>(std::trunc(cropTop + croppedHeight))};

    // The fit must see the stretched size, because its centring offsets are in window pixels.
    const auto w2 = static_cast<std::int32_t>(NearestInteger(aspect.x * croppedWidth));
    const auto h2 = static_cast<std::int32_t>(NearestInteger(aspect.y * croppedHeight));
    const std::optional<FitResult> fit = FitPicture(w2, h2, window, in.zoom, in.pictureOffset);
    if (!fit) {
        return std::nullopt;
    }
    placement.transform = Transform2D::Scaling(aspect.x, aspect.y) *
                          Transform2D::ScalingTranslation(fit->scale, fit->scale, fit->x, fit->y);
    return placement;
}

std::optional<SpritePlacement> PlaceSubtitles(const SubtitleInputs& in, WindowSize window) {
    if (!HasArea(window)) {
        return std::nullopt;
    }
    const float k = std::min(window.width / 720.0f, window.height / 576.0f);
    const float sy = in.subtitleScale * k;
    // 0.8 is 576 / 720: it cancels the source's own shape, so the drawn width is subtitleAspect
    // times the drawn height.
    float x = 0.8f * in.subtitleAspect;
    if (in.subtitleStretch) {
        x = in.videoHeight != 0
                ? 0.8f * static_cast<float>(in.videoWidth) / static_cast<float>(in.videoHeight)
                : 0.8f;
    }
    const float sx = x * sy;
    const float tx = (window.width - 720.0f * sx) / 2.0f;
    // Enlarging also pushes the picture down by a fourteenth of its growth: at scale 1.4 in a
    // 1080-high window with k = 1.875 that is about 31 pixels.
    const float ty = window.height - 576.0f * sy + 576.0f * k * (in.subtitleScale - 1.0f) / 14.0f +
                     in.subtitleOffset * window.height;
    return SpritePlacement{kSubtitleSource, Transform2D::ScalingTranslation(sx, sy, tx, ty)};
}

SpritePlacement PlacePreview(const Rect& videoRect, WindowSize window) {
    // At least 1, so an empty rectangle cannot cause a division by zero.
    const float vw = static_cast<float>(std::max(1, videoRect.right - videoRect.left));
    const float vh = static_cast<float>(std::max(1, videoRect.bottom - videoRect.top));
    const float height = 0.25f * window.height;
    return SpritePlacement{
        videoRect, Transform2D::ScalingTranslation(height * 14.0f / 9.0f / vw, height / vh,
                                                   0.6f * window.width, 0.6f * window.height)};
}

}  // namespace velvica::player::display
