// Every page drawn offscreen at 1280 x 720 and 1920 x 1080 matches its golden picture: the
// menu with "TV" and with "Exit" selected, the help page, the television page with every overlay
// (long names shortened) and the 720 x 576 test card in each aspect mode.
#include <gtest/gtest.h>

#include <string>

#include "tests/display/golden_image.h"
#include "tests/display/scenes.h"

namespace velvica::player::display::testing {
namespace {

struct PageCase {
    const Scene* scene;
    int width, height;
};

std::vector<PageCase> AllPages() {
    std::vector<PageCase> pages;
    for (const Scene& scene : AllScenes()) {
        pages.push_back({&scene, 1280, 720});
        pages.push_back({&scene, 1920, 1080});
    }
    return pages;
}

void PrintTo(const PageCase& page, std::ostream* out) {
    *out << page.scene->name << " " << page.width << "x" << page.height;
}

class DisplayPagesGolden : public ::testing::TestWithParam<PageCase> {};

TEST_P(DisplayPagesGolden, MatchesTheGoldenPicture) {
    const PageCase& page = GetParam();
    OffscreenDisplay display(page.width, page.height);
    ASSERT_TRUE(display.Ready());
    RenderScene(*page.scene, display);
    const std::string name = std::string(page.scene->name) + "_" + std::to_string(page.width) +
                             "x" + std::to_string(page.height);
    const GoldenResult result = CompareWithGolden(display.Surface(), name);
    EXPECT_TRUE(result.matched) << name << ": " << result.message;
}

INSTANTIATE_TEST_SUITE_P(Pages, DisplayPagesGolden, ::testing::ValuesIn(AllPages()),
                         [](const auto& info) {
                             return std::string(info.param.scene->name) + "_" +
                                    std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace velvica::player::display::testing
