// The checked-in artwork is exactly what the generator draws, and has the sizes the display's
// scales assume.
#include <gtest/gtest.h>

#include <SDL_image.h>

#include "tests/display/display_test_support.h"
#include "tools/texture_generator/artwork.h"

namespace velvica::player::display::testing {
namespace {

// Compares the PNG files under textures with the generator's pictures pixel by pixel, and then
// checks their sizes against a fixed table. The table does not depend on the generator, so a
// changed size fails there even when files and generator agree. A new picture needs both the count
// of nine and the table updated.
TEST(DisplayArtworkFiles, AreWhatTheGeneratorDraws) {
    const std::vector<artwork::Picture> pictures = artwork::DrawAllArtwork();
    ASSERT_EQ(pictures.size(), 9u);
    for (const artwork::Picture& picture : pictures) {
        const std::string path = SourcePath("textures/" + std::string(picture.fileName));
        SDL_Surface* loaded = IMG_Load(path.c_str());
        ASSERT_NE(loaded, nullptr) << path << ": " << IMG_GetError();
        // The loaded surface may have another pixel format; both sides must be ARGB8888 before
        // their values can be compared.
        SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(loaded);
        ASSERT_NE(argb, nullptr);
        EXPECT_EQ(argb->w, picture.width) << path;
        EXPECT_EQ(argb->h, picture.height) << path;
        std::size_t differing = 0;
        // A failed EXPECT does not stop the test, so this keeps the index below within
        // picture.argb, which is stored row by row: in an 8-wide picture, x = 3, y = 2 is element
        // 19.
        if (argb->w == picture.width && argb->h == picture.height) {
            for (int y = 0; y < argb->h; ++y) {
                for (int x = 0; x < argb->w; ++x) {
                    differing += PixelAt(argb, x, y) !=
                                         picture.argb[static_cast<std::size_t>(y) * argb->w + x]
                                     ? 1
                                     : 0;
                }
            }
        }
        // One check per picture: the background alone has 1,048,576 pixels that could each fail.
        EXPECT_EQ(differing, 0u) << path
                                 << " differs from the generator's drawing; run "
                                    "velvica-texture-generator textures from the source tree";
        SDL_FreeSurface(argb);
    }
}

TEST(DisplayArtworkFiles, HaveTheSizesTheLayoutAssumes) {
    const std::pair<const char*, std::pair<int, int>> sizes[] = {
        {"background.png", {1024, 1024}}, {"help.png", {512, 512}}, {"black.png", {32, 32}},
        {"lblue.png", {32, 32}},          {"vol1k.png", {8, 32}},   {"vol0k.png", {8, 32}},
        {"menu_list.png", {1024, 76}},    {"tv.png", {256, 256}},   {"exit.png", {256, 256}}};
    for (const auto& [name, size] : sizes) {
        SDL_Surface* loaded = IMG_Load(SourcePath(std::string("textures/") + name).c_str());
        ASSERT_NE(loaded, nullptr) << name;
        EXPECT_EQ(loaded->w, size.first) << name;
        EXPECT_EQ(loaded->h, size.second) << name;
        SDL_FreeSurface(loaded);
    }
}

}  // namespace
}  // namespace velvica::player::display::testing
