/*
 * Draws a texture through the current transformation by working out integer source and target
 * rectangles and handing them to SDL_RenderCopy. Begin sets the flags and clears the
 * transformation, SetTransform places the next picture, and Draw may then be repeated until End.
 * Draw limits the source, rounds the target, drops what lies outside the output, and takes one of
 * three ways: a plain copy, a copy of a pre-scaled picture, or scaling during the copy.
 */
#include "player/display/sprite.h"

#include <algorithm>
#include <cmath>

namespace velvica::player::display {
namespace {

// Halves go up for negative values too (-0.5 gives 0, 2.5 gives 3), so an edge rounds the same way
// on either side of the origin.
std::int32_t Edge(float x) {
    return static_cast<std::int32_t>(std::floor(x + 0.5f));
}

bool Empty(const Rect& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

SDL_Rect ToSdl(const Rect& r) {
    return SDL_Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

}  // namespace

Rect TransformedRect(const Transform2D& transform, std::int32_t sourceWidth,
                     std::int32_t sourceHeight) {
    const float x0 = transform.translateX;
    const float y0 = transform.translateY;
    const float x1 = x0 + static_cast<float>(sourceWidth) * transform.scaleX;
    const float y1 = y0 + static_cast<float>(sourceHeight) * transform.scaleY;
    return Rect{Edge(std::min(x0, x1)), Edge(std::min(y0, y1)), Edge(std::max(x0, x1)),
                Edge(std::max(y0, y1))};
}

// Resets the transformation, so SetTransform has to come after Begin.
void Sprite::Begin(std::uint32_t flags) {
    flags_ = flags;
    transform_ = Transform2D{};
}

void Sprite::End() {
    flags_ = 0;
}

void Sprite::Draw(Texture& texture, const Rect* source, std::uint32_t argb) {
    Rect src = source != nullptr ? *source : Rect{0, 0, texture.Width(), texture.Height()};
    src.left = std::clamp(src.left, 0, texture.Width());
    src.right = std::clamp(src.right, 0, texture.Width());
    src.top = std::clamp(src.top, 0, texture.Height());
    src.bottom = std::clamp(src.bottom, 0, texture.Height());
    // Mirrored or collapsed pictures are not drawn, so the scale factors further down stay
    // positive.
    if (Empty(src) || transform_.scaleX <= 0.0f || transform_.scaleY <= 0.0f) {
        return;
    }
    const std::int32_t srcWidth = src.right - src.left;
    const std::int32_t srcHeight = src.bottom - src.top;
    const Rect dst = TransformedRect(transform_, srcWidth, srcHeight);
    if (Empty(dst)) {
        return;
    }
    const std::int32_t outWidth = device_.OutputWidth();
    const std::int32_t outHeight = device_.OutputHeight();
    if (dst.right <= 0 || dst.bottom <= 0 || dst.left >= outWidth || dst.top >= outHeight) {
        return;
    }

    const Uint8 alpha = static_cast<Uint8>(argb >> 24);
    // An opaque texture at full alpha would look the same blended, so blending is left off.
    const bool blend = ((flags_ & kSpriteAlphaBlend) != 0 || device_.AlphaBlending()) &&
                       !(texture.Opaque() && alpha == 0xFF);
    // Compared after rounding: 100 pixels at scale 1.001 still cover 100, and count as unscaled.
    const bool scaled = dst.right - dst.left != srcWidth || dst.bottom - dst.top != srcHeight;

    SDL_Texture* drawn = texture.Native();
    SDL_Rect from = ToSdl(src);
    SDL_Rect to = ToSdl(dst);
    if (scaled && texture.HasPixels()) {
        // Pictures are scaled once into a copy of the drawn size (only the part inside the
        // output) and then copied as they are.
        const Rect visible{std::max(dst.left, 0), std::max(dst.top, 0),
                           std::min(dst.right, outWidth), std::min(dst.bottom, outHeight)};
        // The visible part, measured from the scaled picture's own corner: with dst.left at -50,
        // part.left is 50.
        const Rect part{visible.left - dst.left, visible.top - dst.top, visible.right - dst.left,
                        visible.bottom - dst.top};
        drawn = texture.Scaled(src, to.w, to.h, part);
        from = SDL_Rect{0, 0, part.right - part.left, part.bottom - part.top};
        to = ToSdl(visible);
    } else if (scaled) {
        // Video is scaled as it is drawn. Only the part inside the output is drawn, so that no
        // pixels are ever scaled for nothing; the cut follows whole source pixels.
        const double fx = static_cast<double>(to.w) / from.w;
        const double fy = static_cast<double>(to.h) / from.h;
        // Cuts one axis to the output. For 100 source pixels drawn 250 wide at -51 with limit 100,
        // f is 2.5, first is floor(20.4) = 20 and last is ceil(60.4) = 61, so 41 source pixels
        // fill 0 to 100. Rounding outwards keeps pixels that are only partly visible.
        const auto clipAxis = [](int& srcPos, int& srcLen, int& dstPos, int& dstLen, double f,
                                 int limit) {
            const double visibleStart = std::max(0, dstPos);
            const double visibleEnd = std::min(limit, dstPos + dstLen);
            const int first = static_cast<int>(std::floor((visibleStart - dstPos) / f));
            const int last =
                std::min(srcLen, static_cast<int>(std::ceil((visibleEnd - dstPos) / f)));
            const int newDstPos = std::max(0, dstPos + static_cast<int>(std::lround(first * f)));
            const int newDstEnd = std::min(limit, dstPos + static_cast<int>(std::lround(last * f)));
            srcPos += first;
            srcLen = last - first;
            dstPos = newDstPos;
            dstLen = newDstEnd - newDstPos;
        };
        clipAxis(from.x, from.w, to.x, to.w, fx, outWidth);
        clipAxis(from.y, from.h, to.y, to.h, fy, outHeight);
        if (from.w <= 0 || from.h <= 0 || to.w <= 0 || to.h <= 0) {
            return;
        }
    }
    if (drawn == nullptr) {
        return;
    }
    // Blend mode, colour and alpha are stored in the SDL texture, so each draw sets them again;
    // otherwise the values of the last draw would remain.
    SDL_SetTextureBlendMode(drawn, blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(drawn, static_cast<Uint8>(argb >> 16), static_cast<Uint8>(argb >> 8),
                           static_cast<Uint8>(argb));
    SDL_SetTextureAlphaMod(drawn, alpha);
    SDL_RenderCopy(device_.Renderer(), drawn, &from, &to);
}

}  // namespace velvica::player::display
