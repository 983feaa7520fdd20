/*
 * Decides whether a drawn surface is close enough to its stored PNG. In update mode the surface is
 * saved as the new golden picture and nothing is compared. Otherwise the PNG is loaded, brought to
 * ARGB and compared pixel by pixel, and a mismatch also saves the drawn picture. Only the golden
 * side is converted, so the surface passed in must already hold 32-bit ARGB pixels.
 */
#include "tests/display/golden_image.h"

#include <SDL_image.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "tests/display/display_test_support.h"

namespace velvica::player::display::testing {
namespace {

struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using OwnedSurface = std::unique_ptr<SDL_Surface, SurfaceFree>;

// Returns the largest difference of blue, green and red; the loop stops before bit 24, so alpha is
// ignored. 0xFF102030 against 0xFF10203A gives 10.
int ChannelDifference(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        worst = std::max(worst, std::abs(d));
    }
    return worst;
}

}  // namespace

GoldenResult CompareWithGolden(SDL_Surface* surface, const std::string& name) {
    const std::string golden = SourcePath("tests/display/golden/" + name + ".png");
    const char* update = std::getenv("VELVICA_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        if (IMG_SavePNG(surface, golden.c_str()) != 0) {
            return {false, "cannot write " + golden + ": " + IMG_GetError()};
        }
        return {true, "wrote " + golden};
    }
    OwnedSurface loaded(IMG_Load(golden.c_str()));
    if (!loaded) {
        return {false, "no golden picture " + golden +
                           " (VELVICA_UPDATE_GOLDEN=1 writes it; see golden/README.md)"};
    }
    // A PNG may load in another pixel layout, while PixelAt reads 32-bit values.
    OwnedSurface expected(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    std::ostringstream why;
    bool matched = true;
    // A failed conversion also ends here as a mismatch, which keeps the loop below from using a
    // null surface.
    if (!expected || expected->w != surface->w || expected->h != surface->h) {
        why << "size differs from " << golden;
        matched = false;
    } else {
        std::size_t differing = 0;
        int worst = 0;
        for (int y = 0; y < surface->h; ++y) {
            for (int x = 0; x < surface->w; ++x) {
                const int d =
                    ChannelDifference(PixelAt(surface, x, y), PixelAt(expected.get(), x, y));
                worst = std::max(worst, d);
                differing += d > kChannelTolerance ? 1 : 0;
            }
        }
        const double share =
            static_cast<double>(differing) / (static_cast<double>(surface->w) * surface->h);
        // On a 1920 x 1080 page the limit is 4147.2 pixels, so 4147 differing ones pass and 4148
        // fail.
        if (share > kDifferingShare) {
            why << differing << " pixels (" << share * 100.0 << " %) differ by more than "
                << kChannelTolerance << ", worst " << worst;
            matched = false;
        }
    }
    if (!matched) {
        const std::string actual = name + ".actual.png";
        IMG_SavePNG(surface, actual.c_str());
        why << "; drawn picture written to " << actual << " in the test's working folder";
    }
    return {matched, why.str()};
}

}  // namespace velvica::player::display::testing
