/*
 * Ties the lifetime of SDL and SDL_ttf objects to std::unique_ptr, with one stateless deleter
 * whose overloads choose the release function by pointer type.
 */
#pragma once

// Owning handles for the SDL, SDL_ttf and SDL_image objects of the display.

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <memory>

namespace velvica::player::display {

struct SdlDeleter {
    // SDL also frees a renderer's textures here, so release each SdlTexturePtr before its
    // renderer.
    void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
    void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
    void operator()(TTF_Font* font) const { TTF_CloseFont(font); }
};

using RendererPtr = std::unique_ptr<SDL_Renderer, SdlDeleter>;
using SdlTexturePtr = std::unique_ptr<SDL_Texture, SdlDeleter>;
using SurfacePtr = std::unique_ptr<SDL_Surface, SdlDeleter>;
using FontPtr = std::unique_ptr<TTF_Font, SdlDeleter>;

}  // namespace velvica::player::display
