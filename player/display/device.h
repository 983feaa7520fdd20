#pragma once

// The drawing device: SDL's renderer on the player window, or the software renderer drawing
// into a surface for pictures made without a window. SDL's renderer may only be used from the
// thread that created it; the device remembers that thread.

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <thread>

#include "player/display/sdl_handles.h"
#include "player/shell/player_state.h"

namespace velvica::player::display {

class Device {
public:
    // SDL's preferred renderer for the window, presenting in step with the display; the
    // software renderer when no other can be created. Nothing when neither works.
    static std::unique_ptr<Device> CreateForWindow(SDL_Window* window);
    // The software renderer drawing into a width x height ARGB surface of its own.
    static std::unique_ptr<Device> CreateOffscreen(std::int32_t width, std::int32_t height);

    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    SDL_Renderer* Renderer() const { return renderer_.get(); }
    // The surface an offscreen device draws into; null on a window.
    SDL_Surface* OffscreenSurface() const { return surface_.get(); }
    bool OnOwnerThread() const { return std::this_thread::get_id() == owner_; }

    // Size of what the renderer draws into, in pixels.
    std::int32_t OutputWidth() const;
    std::int32_t OutputHeight() const;

    // The fixed blend state: drawing that does not ask for alpha blending itself blends with
    // source alpha while this is on.
    void SetAlphaBlending(bool enabled) { alphaBlending_ = enabled; }
    bool AlphaBlending() const { return alphaBlending_; }

    void Clear(std::uint32_t argb);
    // Shows the frame (window) or completes its drawing into the surface (offscreen).
    void Present();

    // Restricts drawing to `rect`; ClearClip lifts the restriction.
    void SetClip(const Rect& rect);
    void ClearClip();

    // Fills the rectangle with one colour, blended with source alpha when the blend state is on.
    void FillRect(const Rect& rect, std::uint32_t argb);

private:
    Device(RendererPtr renderer, SurfacePtr surface);

    RendererPtr renderer_;
    SurfacePtr surface_;  // offscreen only; destroyed after the renderer
    std::thread::id owner_;
    bool alphaBlending_ = false;
};

}  // namespace velvica::player::display
