/*
 * Builds SDL textures of four kinds through factory functions that return null on failure, so a
 * Texture object always has a native texture behind it. Pictures also keep an ARGB surface in
 * memory: the program writes through Pixels, CommitPixels uploads the result and raises
 * generation_, and Scaled uses that number to tell which of its cached copies are stale before
 * FillScaled renders them again. Video textures and render targets have no surface, so
 * CommitPixels does nothing for them and Scaled returns null. Video data arrives through
 * UpdateVideo instead.
 */
#include "player/display/texture.h"

#include <cstring>
#include <utility>

#include "player/display/image_scaling.h"

namespace velvica::player::display {
namespace {

// Steps from row to row by the pitch in bytes, since a surface row may be longer than its visible
// pixels. The surface must be ARGB8888, where alpha is the top byte: 0xFF202020 passes, while
// 0x80FFFFFF gives 0x80 and ends the scan.
bool AllOpaque(const SDL_Surface* surface) {
    for (int y = 0; y < surface->h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            static_cast<const std::uint8_t*>(surface->pixels) +
            static_cast<std::ptrdiff_t>(y) * surface->pitch);
        for (int x = 0; x < surface->w; ++x) {
            if ((row[x] >> 24) != 0xFF) {
                return false;
            }
        }
    }
    return true;
}

// SDL's IYUV has the same plane order as I420: Y, then U, then V. ARGB leaves the switch and
// shares the final return, so each path yields a format.
Uint32 SdlFormat(VideoPixelFormat format) {
    switch (format) {
        case VideoPixelFormat::kI420:
            return SDL_PIXELFORMAT_IYUV;
        case VideoPixelFormat::kNv12:
            return SDL_PIXELFORMAT_NV12;
        case VideoPixelFormat::kArgb:
            break;
    }
    return SDL_PIXELFORMAT_ARGB8888;
}

}  // namespace

// Takes the size from the native texture, so that a loaded picture and a created one get it the
// same way. Both values stay 0 if the query fails.
Texture::Texture(Device& device, SdlTexturePtr native, SurfacePtr pixels, bool opaque,
                 VideoPixelFormat format)
    : device_(device),
      native_(std::move(native)),
      pixels_(std::move(pixels)),
      opaque_(opaque),
      format_(format) {
    int w = 0;
    int h = 0;
    SDL_QueryTexture(native_.get(), nullptr, nullptr, &w, &h);
    width_ = w;
    height_ = h;
}

Texture::~Texture() = default;

std::unique_ptr<Texture> Texture::LoadPicture(Device& device, const std::string& path) {
    SurfacePtr loaded(IMG_Load(path.c_str()));
    if (!loaded) {
        return nullptr;
    }
    // A PNG may decode to another pixel layout. The conversion guarantees the four bytes per pixel
    // that AllOpaque, Pixels and FillScaled rely on.
    SurfacePtr pixels(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    if (!pixels) {
        return nullptr;
    }
    SdlTexturePtr native(SDL_CreateTextureFromSurface(device.Renderer(), pixels.get()));
    if (!native) {
        return nullptr;
    }
    // Must be worked out here, because the surface is moved away in the next statement.
    const bool opaque = AllOpaque(pixels.get());
    return std::unique_ptr<Texture>(
        new Texture(device, std::move(native), std::move(pixels), opaque, VideoPixelFormat::kArgb));
}

std::unique_ptr<Texture> Texture::CreatePicture(Device& device, std::int32_t width,
                                                std::int32_t height) {
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    SurfacePtr pixels(
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!pixels) {
        return nullptr;
    }
    SdlTexturePtr native(SDL_CreateTexture(device.Renderer(), SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, width, height));
    if (!native) {
        return nullptr;
    }
    auto texture = std::unique_ptr<Texture>(
        new Texture(device, std::move(native), std::move(pixels), false, VideoPixelFormat::kArgb));
    // SDL fills a new surface with zeros, which is transparent, but leaves a new streaming texture
    // undefined. This first upload makes the two agree.
    texture->CommitPixels();
    return texture;
}

std::unique_ptr<Texture> Texture::CreateVideo(Device& device, VideoPixelFormat format,
                                              std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    SdlTexturePtr native(SDL_CreateTexture(device.Renderer(), SdlFormat(format),
                                           SDL_TEXTUREACCESS_STREAMING, width, height));
    if (!native) {
        return nullptr;
    }
    // Video has no scaled copies in memory, so the renderer itself has to filter when it stretches
    // a frame.
    SDL_SetTextureScaleMode(native.get(), SDL_ScaleModeLinear);
    // Video has no transparency: an ARGB frame is drawn opaque as well.
    return std::unique_ptr<Texture>(new Texture(device, std::move(native), nullptr, true, format));
}

std::unique_ptr<Texture> Texture::CreateRenderTarget(Device& device, std::int32_t width,
                                                     std::int32_t height) {
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    SdlTexturePtr native(SDL_CreateTexture(device.Renderer(), SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_TARGET, width, height));
    if (!native) {
        return nullptr;
    }
    return std::unique_ptr<Texture>(
        new Texture(device, std::move(native), nullptr, false, VideoPixelFormat::kArgb));
}

std::uint32_t* Texture::Pixels() {
    return pixels_ ? static_cast<std::uint32_t*>(pixels_->pixels) : nullptr;
}

// Converts SDL's byte pitch to pixels: 400 bytes are 100 pixels. The result can exceed Width when
// rows are padded, so step between rows with this value and not with the width.
std::int32_t Texture::PixelPitch() const {
    return pixels_ ? pixels_->pitch / 4 : 0;
}

void Texture::CommitPixels() {
    if (!pixels_) {
        return;
    }
    SDL_UpdateTexture(native_.get(), nullptr, pixels_->pixels, pixels_->pitch);
    // The program may have added or removed transparency, so the flag is worked out again from the
    // new pixels.
    opaque_ = AllOpaque(pixels_.get());
    // Marks the scaled copies as outdated without touching them; each is filled again when it is
    // next asked for.
    ++generation_;
}

// A copy matches only if source, full size and part are all equal. The returned texture stays
// owned by the slot, and a later call with other values may refill or replace it, so it should be
// drawn before asking for another.
SDL_Texture* Texture::Scaled(const Rect& source, std::int32_t fullWidth, std::int32_t fullHeight,
                             const Rect& part) {
    const std::int32_t width = part.right - part.left;
    const std::int32_t height = part.bottom - part.top;
    if (!pixels_ || width <= 0 || height <= 0) {
        return nullptr;
    }
    ++useClock_;
    ScaledCopy* reusable = nullptr;
    for (ScaledCopy& copy : scaled_) {
        if (copy.texture && copy.fullWidth == fullWidth && copy.fullHeight == fullHeight &&
            copy.part == part && copy.source == source) {
            // On failure the old generation stays in the slot, so the next request tries to fill
            // it again.
            if (copy.generation != generation_ && !FillScaled(copy)) {
                return nullptr;
            }
            copy.lastUse = useClock_;
            return copy.texture.get();
        }
        // Slots never used have lastUse 0 and are taken first, since the clock is at least 1 here.
        // With lastUse values 5, 9, 3 and 7 the third slot is chosen.
        if (reusable == nullptr || copy.lastUse < reusable->lastUse) {
            reusable = &copy;
        }
    }
    // The least recently used slot takes the new size; its texture is kept when it fits.
    ScaledCopy& copy = *reusable;
    // Compares with the slot's old part, so it has to run before the fields are overwritten below.
    // Only the size counts: moving from (0, 0, 200, 100) to (50, 0, 250, 100) keeps the 200 x 100
    // texture.
    if (!copy.texture || copy.part.right - copy.part.left != width ||
        copy.part.bottom - copy.part.top != height) {
        copy.texture.reset(SDL_CreateTexture(device_.Renderer(), SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STREAMING, width, height));
        if (!copy.texture) {
            copy = ScaledCopy{};
            return nullptr;
        }
    }
    copy.source = source;
    copy.fullWidth = fullWidth;
    copy.fullHeight = fullHeight;
    copy.part = part;
    copy.lastUse = useClock_;
    if (!FillScaled(copy)) {
        // Without this reset the slot would pair the new key with the old pixels, and a generation
        // that may still be current would let the next lookup return them.
        copy = ScaledCopy{};
        return nullptr;
    }
    return copy.texture.get();
}

// Expects a texture of the part's size and a picture with pixels; Scaled has checked both.
bool Texture::FillScaled(ScaledCopy& copy) {
    void* locked = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(copy.texture.get(), nullptr, &locked, &pitch) != 0) {
        return false;
    }
    const auto* base = static_cast<const std::uint32_t*>(pixels_->pixels);
    const std::int32_t sourcePitch = pixels_->pitch / 4;
    // Starts the view at the source's corner while keeping the whole picture's pitch: top 10, left
    // 5 and a pitch of 100 start at pixel 1005.
    const PixelView from{
        base + static_cast<std::ptrdiff_t>(copy.source.top) * sourcePitch + copy.source.left,
        sourcePitch, copy.source.right - copy.source.left, copy.source.bottom - copy.source.top};
    const PixelTarget to{static_cast<std::uint32_t*>(locked), pitch / 4,
                         copy.part.right - copy.part.left, copy.part.bottom - copy.part.top};
    // The target covers just the part, so its left and top tell the scaler where it lies in the
    // full scaled picture.
    ScaleBilinear(from, to,
                  ScaledPart{copy.fullWidth, copy.fullHeight, copy.part.left, copy.part.top});
    SDL_UnlockTexture(copy.texture.get());
    // Recorded only after the pixels are written, so a failed lock leaves the copy outdated.
    copy.generation = generation_;
    return true;
}

// The null rectangles below make SDL read a full frame of the texture's own size, so a frame of
// another size or format must be refused first. The caller then needs a new texture.
bool Texture::UpdateVideo(const VideoFrameView& frame) {
    if (frame.width != width_ || frame.height != height_ || frame.format != format_) {
        return false;
    }
    switch (frame.format) {
        case VideoPixelFormat::kI420:
            return SDL_UpdateYUVTexture(native_.get(), nullptr, frame.planes[0], frame.pitches[0],
                                        frame.planes[1], frame.pitches[1], frame.planes[2],
                                        frame.pitches[2]) == 0;
        case VideoPixelFormat::kNv12:
            return SDL_UpdateNVTexture(native_.get(), nullptr, frame.planes[0], frame.pitches[0],
                                       frame.planes[1], frame.pitches[1]) == 0;
        case VideoPixelFormat::kArgb:
            return SDL_UpdateTexture(native_.get(), nullptr, frame.planes[0], frame.pitches[0]) ==
                   0;
    }
    return false;
}

}  // namespace velvica::player::display
