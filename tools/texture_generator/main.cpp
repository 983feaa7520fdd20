// velvica-texture-generator: draws the player's artwork and writes it as PNG files.
//
//   velvica-texture-generator [FOLDER]
//
// writes background.png, tv.png, exit.png, menu_list.png, black.png, lblue.png, vol1k.png,
// vol0k.png and help.png into FOLDER (default: textures in the current folder). Running it from
// the source tree's top folder remakes the checked-in textures/.

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <string>

#include "tools/texture_generator/artwork.h"

int main(int argc, char** argv) {
    if (argc > 2 ||
        (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
        std::fprintf(stderr, "usage: %s [FOLDER]\n", argv[0]);
        return argc > 2 ? 2 : 0;
    }
    const std::string folder = argc == 2 ? argv[1] : "textures";
    int failures = 0;
    for (velvica::artwork::Picture& picture : velvica::artwork::DrawAllArtwork()) {
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormatFrom(picture.argb.data(), picture.width, picture.height,
                                               32, picture.width * 4, SDL_PIXELFORMAT_ARGB8888);
        const std::string path = folder + "/" + std::string(picture.fileName);
        if (surface == nullptr || IMG_SavePNG(surface, path.c_str()) != 0) {
            std::fprintf(stderr, "%s: cannot write: %s\n", path.c_str(), IMG_GetError());
            ++failures;
        } else {
            std::printf("%s %dx%d\n", path.c_str(), picture.width, picture.height);
        }
        SDL_FreeSurface(surface);
    }
    return failures == 0 ? 0 : 1;
}
