/*
 * Wraps an SDL renderer that draws either to a window or into a surface the device owns. The two
 * factories build the renderer first and hand it to the private constructor, so a Device never
 * exists without one. Whether surface_ is set tells the two kinds apart afterwards, which is what
 * Present goes by. The constructor records the calling thread as the owner.
 */
#include "player/display/device.h"

#include <utility>

namespace velvica::player::display {
namespace {

void SetDrawColour(SDL_Renderer* renderer, std::uint32_t argb) {
    // The casts keep the low 8 bits of each shift: 0x80FF4000 gives red 0xFF, green 0x40, blue 0
    // and alpha 0x80.
    SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(argb >> 16), static_cast<Uint8>(argb >> 8),
                           static_cast<Uint8>(argb), static_cast<Uint8>(argb >> 24));
}

}  // namespace

Device::Device(RendererPtr renderer, SurfacePtr surface)
    : renderer_(std::move(renderer)),
      surface_(std::move(surface)),
      owner_(std::this_thread::get_id()) {}

Device::~Device() {
    // Members are destroyed in reverse order of declaration, which would free surface_ first, so
    // the renderer has to be released by hand.
    renderer_.reset();  // before the surface it draws into
}

std::unique_ptr<Device> Device::CreateForWindow(SDL_Window* window) {
    if (window == nullptr) {
        return nullptr;
    }
    RendererPtr renderer(
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
    if (!renderer) {
        // The fallback does not ask for vertical sync, so Present may return without waiting for
        // the display.
        renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
    }
    if (!renderer) {
        return nullptr;
    }
    return std::unique_ptr<Device>(new Device(std::move(renderer), nullptr));
}

std::unique_ptr<Device> Device::CreateOffscreen(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    SurfacePtr surface(
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!surface) {
        return nullptr;
    }
    RendererPtr renderer(SDL_CreateSoftwareRenderer(surface.get()));
    if (!renderer) {
        return nullptr;
    }
    return std::unique_ptr<Device>(new Device(std::move(renderer), std::move(surface)));
}

std::int32_t Device::OutputWidth() const {
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
    return w;
}

std::int32_t Device::OutputHeight() const {
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
    return h;
}

void Device::Clear(std::uint32_t argb) {
    SetDrawColour(renderer_.get(), argb);
    SDL_SetRenderDrawBlendMode(renderer_.get(), SDL_BLENDMODE_NONE);
    SDL_RenderClear(renderer_.get());
}

void Device::Present() {
    // SDL may hold drawing commands back in a batch; the flush makes sure the pixels are in the
    // surface before anyone reads it.
    if (surface_) {
        SDL_RenderFlush(renderer_.get());
    } else {
        SDL_RenderPresent(renderer_.get());
    }
}

void Device::SetClip(const Rect& rect) {
    // Rect holds edges while SDL wants a size, so right and bottom are exclusive: left 10 and
    // right 50 cover 40 pixels, 10 to 49.
    const SDL_Rect clip{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    SDL_RenderSetClipRect(renderer_.get(), &clip);
}

void Device::ClearClip() {
    SDL_RenderSetClipRect(renderer_.get(), nullptr);
}

void Device::FillRect(const Rect& rect, std::uint32_t argb) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) {
        return;
    }
    SetDrawColour(renderer_.get(), argb);
    // Full alpha gives the same pixels with or without blending, so blending is left off for it.
    // With the blend state off, a translucent colour replaces the target pixels, alpha included.
    const bool opaque = (argb >> 24) == 0xFF;
    SDL_SetRenderDrawBlendMode(
        renderer_.get(), alphaBlending_ && !opaque ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    const SDL_Rect area{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    SDL_RenderFillRect(renderer_.get(), &area);
}

}  // namespace velvica::player::display
