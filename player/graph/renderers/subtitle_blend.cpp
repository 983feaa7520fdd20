// SubtitleBlender: scaling the subtitle picture once per change and blending it per picture.

#include "player/graph/renderers/subtitle_blend.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "player/graph/renderers/video_surface.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace velvica::player::graph {

namespace {

// Keeps a packed copy of the latest subtitle picture and draws it over YUV 4:2:0 pictures in
// place. SetPicture and Clear replace the copy and raise a generation number; BlendInto turns the
// target rectangle into pixels and has PrepareScaled produce scaled Y, U, V and alpha planes,
// which are reused until the generation, size, filter or colour matrix changes. Luma is then
// blended per pixel and chroma per 2 x 2 block, limited to the box around the visible pixels. One
// lock guards the copy and the scaled planes, and BlendInto holds it to the end of the blend.
struct Yuv {
    std::uint8_t y, u, v;
};

// Straight RGB to limited-range YCbCr in 8-bit fixed point.
Yuv ToYuv(int r, int g, int b, bool bt709) {
    if (bt709) {
        // The luma weights sum to 220, so white gives (220 * 255 + 128) >> 8 = 219, plus 16 is
        // 235, and black gives 16. Chroma is signed before 128 is added.
        return {static_cast<std::uint8_t>(((47 * r + 157 * g + 16 * b + 128) >> 8) + 16),
                static_cast<std::uint8_t>(((-26 * r - 87 * g + 112 * b + 128) >> 8) + 128),
                static_cast<std::uint8_t>(((112 * r - 102 * g - 10 * b + 128) >> 8) + 128)};
    }
    return {static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16),
            static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
            static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)};
}

std::uint8_t Mix(int over, int under, int alpha) {
    // Adding 127 rounds to the nearest value, and alpha 255 and 0 give exactly one side. For 235
    // over 16 at alpha 128: (30080 + 2032 + 127) / 255 = 126.
    return static_cast<std::uint8_t>((over * alpha + under * (255 - alpha) + 127) / 255);
}

// A fraction of `size` as a pixel position; far-off values are held where they cannot
// overflow.
std::int64_t ToPixels(float fraction, std::int32_t size) {
    // Clamping would let a NaN through, and its rounding has no defined result, so it is caught
    // first.
    if (!std::isfinite(fraction))
        return 0;
    const double pixels = std::clamp(static_cast<double>(fraction) * size, -1e9, 1e9);
    return std::llround(pixels);
}

}  // namespace

SubtitleBlender::~SubtitleBlender() {
    sws_freeContext(scaler_);
}

void SubtitleBlender::SetPicture(const std::uint8_t* data, std::int32_t pitch, std::int32_t width,
                                 std::int32_t height, const RECT& visible) {
    // The visible part is cut to the picture so the copy below cannot read outside it. The inner
    // max keeps the clamp's bounds in order when a size is negative.
    const std::int32_t left = std::clamp(visible.left, 0, std::max(width, 0));
    const std::int32_t right = std::clamp(visible.right, 0, std::max(width, 0));
    // Subtitle types carry top-down rectangles with negative heights; either sign means the
    // same rows.
    const std::int32_t top = std::clamp(std::min(std::abs(visible.top), std::abs(visible.bottom)),
                                        0, std::max(height, 0));
    const std::int32_t bottom = std::clamp(
        std::max(std::abs(visible.top), std::abs(visible.bottom)), 0, std::max(height, 0));
    std::lock_guard hold(lock_);
    // Raised for an empty picture too, so planes scaled from the old one are never taken for
    // current.
    ++generation_;
    if (data == nullptr || right <= left || bottom <= top) {
        source_.clear();
        sourceWidth_ = sourceHeight_ = 0;
        sourceVisible_ = false;
        return;
    }
    sourceWidth_ = right - left;
    sourceHeight_ = bottom - top;
    // Rows are stored without padding, 4 bytes per pixel; later code relies on a pitch of exactly
    // width * 4.
    const std::size_t rowBytes = static_cast<std::size_t>(sourceWidth_) * 4;
    source_.resize(rowBytes * static_cast<std::size_t>(sourceHeight_));
    std::uint8_t alphaSeen = 0;
    for (std::int32_t row = 0; row < sourceHeight_; ++row) {
        const std::uint8_t* from = data + static_cast<std::ptrdiff_t>(top + row) * pitch +
                                   static_cast<std::ptrdiff_t>(left) * 4;
        std::uint8_t* to = source_.data() + rowBytes * static_cast<std::size_t>(row);
        std::memcpy(to, from, rowBytes);
        // Alpha is the fourth byte of each pixel. OR-ing them all gives zero only for a fully
        // transparent picture, which BlendInto then skips before any scaling.
        for (std::size_t i = 3; i < rowBytes; i += 4)
            alphaSeen |= to[i];
    }
    sourceVisible_ = alphaSeen != 0;
}

void SubtitleBlender::Clear() {
    std::lock_guard hold(lock_);
    // The scaled planes keep their memory; the cleared visible flag stops BlendInto before it
    // reads them.
    ++generation_;
    source_.clear();
    sourceWidth_ = sourceHeight_ = 0;
    sourceVisible_ = false;
}

bool SubtitleBlender::HasVisiblePicture() {
    std::lock_guard hold(lock_);
    return sourceVisible_;
}

// Makes the planes match the source at dw x dh and tells whether there is anything to draw. The
// caller holds the lock and has checked that the source is visible and both sizes are at least 1.
bool SubtitleBlender::PrepareScaled(std::int32_t dw, std::int32_t dh, BlendScaling scaling,
                                    bool bt709) {
    if (scaledGeneration_ == generation_ && scaledWidth_ == dw && scaledHeight_ == dh &&
        scaledFilter_ == scaling && scaledBt709_ == bt709)
        return boundRight_ > boundLeft_;
    // The key is stored and the bounds emptied before the work starts. If scaling fails, later
    // calls with the same key return false at once instead of trying again for every picture.
    scaledGeneration_ = generation_;
    scaledWidth_ = dw;
    scaledHeight_ = dh;
    scaledFilter_ = scaling;
    scaledBt709_ = bt709;
    boundLeft_ = boundTop_ = boundRight_ = boundBottom_ = 0;

    const std::size_t pixels = static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh);
    const std::uint8_t* argb = source_.data();
    if (dw != sourceWidth_ || dh != sourceHeight_) {
        // The call returns the old context when the parameters match and otherwise frees it, so
        // its result must replace scaler_ even when it is null.
        scaler_ = sws_getCachedContext(
            scaler_, sourceWidth_, sourceHeight_, AV_PIX_FMT_BGRA, dw, dh, AV_PIX_FMT_BGRA,
            scaling == BlendScaling::Point ? SWS_POINT : SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (scaler_ == nullptr)
            return false;
        scaledArgb_.resize(pixels * 4);
        const std::uint8_t* const sourcePlanes[4] = {source_.data(), nullptr, nullptr, nullptr};
        const int sourcePitches[4] = {sourceWidth_ * 4, 0, 0, 0};
        std::uint8_t* const scaledPlanes[4] = {scaledArgb_.data(), nullptr, nullptr, nullptr};
        const int scaledPitches[4] = {dw * 4, 0, 0, 0};
        // sws_scale returns the rows it wrote; anything but the full height counts as failure.
        if (sws_scale(scaler_, sourcePlanes, sourcePitches, 0, sourceHeight_, scaledPlanes,
                      scaledPitches) != dh)
            return false;
        argb = scaledArgb_.data();
    } else {
        scaledArgb_.clear();
    }

    y_.resize(pixels);
    u_.resize(pixels);
    v_.resize(pixels);
    a_.resize(pixels);
    // The box starts inside out, so it stays empty if no pixel is visible. Right and bottom are
    // exclusive: a lone pixel in column 10 gives left 10 and right 11.
    std::int32_t left = dw, top = dh, right = 0, bottom = 0;
    for (std::int32_t row = 0; row < dh; ++row) {
        for (std::int32_t column = 0; column < dw; ++column) {
            const std::size_t i = static_cast<std::size_t>(row) * dw + column;
            const std::uint8_t* pixel = argb + i * 4;
            a_[i] = pixel[3];
            // The colour planes may keep old values here. That does no harm, since every reader
            // skips such a pixel or multiplies its colour by the zero alpha.
            if (pixel[3] == 0)
                continue;
            const Yuv yuv = ToYuv(pixel[2], pixel[1], pixel[0], bt709);
            y_[i] = yuv.y;
            u_[i] = yuv.u;
            v_[i] = yuv.v;
            left = std::min(left, column);
            right = std::max(right, column + 1);
            top = std::min(top, row);
            bottom = std::max(bottom, row + 1);
        }
    }
    if (right > left) {
        boundLeft_ = left;
        boundTop_ = top;
        boundRight_ = right;
        boundBottom_ = bottom;
    }
    return right > left;
}

void SubtitleBlender::BlendInto(const IVideoSurface::Planes& planes, std::int32_t width,
                                std::int32_t height, const VMR9NormalizedRect& rect,
                                BlendScaling scaling) {
    if (planes.count != 3 || width < 1 || height < 1)
        return;
    // Each edge is rounded on its own and the size is their difference: 0.25 to 0.75 of 720 gives
    // 180 to 540, so 360 wide. The rectangle may reach past the picture.
    const std::int64_t x0 = ToPixels(rect.left, width);
    const std::int64_t x1 = ToPixels(rect.right, width);
    const std::int64_t y0 = ToPixels(rect.top, height);
    const std::int64_t y1 = ToPixels(rect.bottom, height);
    const std::int64_t dw = x1 - x0;
    const std::int64_t dh = y1 - y0;
    // The limit applies to the whole scaled rectangle, not just its part on the picture, because
    // all of it gets scaled and stored.
    if (dw < 1 || dh < 1 || dw > kMaxSurfaceSide || dh > kMaxSurfaceSide)
        return;
    // Nothing of it on the picture.
    if (x1 <= 0 || y1 <= 0 || x0 >= width || y0 >= height)
        return;

    std::lock_guard hold(lock_);
    if (!sourceVisible_)
        return;
    if (!PrepareScaled(static_cast<std::int32_t>(dw), static_cast<std::int32_t>(dh), scaling,
                       height > 576))
        return;

    // The covered area on the picture.
    const std::int32_t px0 = static_cast<std::int32_t>(std::max<std::int64_t>(x0 + boundLeft_, 0));
    const std::int32_t px1 =
        static_cast<std::int32_t>(std::min<std::int64_t>(x0 + boundRight_, width));
    const std::int32_t py0 = static_cast<std::int32_t>(std::max<std::int64_t>(y0 + boundTop_, 0));
    const std::int32_t py1 =
        static_cast<std::int32_t>(std::min<std::int64_t>(y0 + boundBottom_, height));
    if (px1 <= px0 || py1 <= py0)
        return;
    const std::int32_t sw = scaledWidth_;
    // Maps a picture pixel to its index in the scaled planes. It is valid only inside px0..px1 and
    // py0..py1; outside, the differences could be negative or run past a row.
    const auto at = [&](std::int32_t px, std::int32_t py) {
        return static_cast<std::size_t>(py - y0) * static_cast<std::size_t>(sw) +
               static_cast<std::size_t>(px - x0);
    };

    for (std::int32_t py = py0; py < py1; ++py) {
        std::uint8_t* row = planes.data[0] + static_cast<std::ptrdiff_t>(py) * planes.pitch[0];
        for (std::int32_t px = px0; px < px1; ++px) {
            const std::size_t i = at(px, py);
            if (a_[i] != 0)
                row[px] = Mix(y_[i], row[px], a_[i]);
        }
    }

    // Each chroma sample covers up to 2 x 2 picture pixels: it becomes the mean of their
    // blends, the pixels the subtitle does not cover counting as transparent.
    const std::int32_t cx0 = px0 / 2, cx1 = (px1 + 1) / 2;
    const std::int32_t cy0 = py0 / 2, cy1 = (py1 + 1) / 2;
    for (std::int32_t cy = cy0; cy < cy1; ++cy) {
        std::uint8_t* rowU = planes.data[1] + static_cast<std::ptrdiff_t>(cy) * planes.pitch[1];
        std::uint8_t* rowV = planes.data[2] + static_cast<std::ptrdiff_t>(cy) * planes.pitch[2];
        for (std::int32_t cx = cx0; cx < cx1; ++cx) {
            int count = 0, alpha = 0, sumU = 0, sumV = 0;
            for (std::int32_t py = 2 * cy; py < 2 * cy + 2 && py < height; ++py) {
                for (std::int32_t px = 2 * cx; px < 2 * cx + 2 && px < width; ++px) {
                    // Counted before the coverage test, so uncovered pixels still dilute the
                    // blend. At an odd right or bottom edge the count is 2, or 1 in the corner.
                    ++count;
                    if (px < px0 || px >= px1 || py < py0 || py >= py1)
                        continue;
                    const std::size_t i = at(px, py);
                    alpha += a_[i];
                    sumU += a_[i] * u_[i];
                    sumV += a_[i] * v_[i];
                }
            }
            if (alpha == 0)
                continue;
            // The alpha sum cannot exceed this, so the old value's weight is never negative. With
            // one of four pixels opaque at U 90 over 128: (128 * 765 + 22950 + 510) / 1020 = 119.
            const int full = count * 255;
            rowU[cx] =
                static_cast<std::uint8_t>((rowU[cx] * (full - alpha) + sumU + full / 2) / full);
            rowV[cx] =
                static_cast<std::uint8_t>((rowV[cx] * (full - alpha) + sumV + full / 2) / full);
        }
    }
}

}  // namespace velvica::player::graph
