// The pages the golden tests and the screenshots draw: the main menu with each entry selected,
// the help page, the television page with every overlay, and the test card in each aspect mode.
#pragma once

#include <string_view>
#include <vector>

#include "tests/display/display_test_support.h"

namespace velvica::player::display::testing {

struct Scene {
    std::string_view name;
    void (*setUp)(OffscreenDisplay& display);
};

const std::vector<Scene>& AllScenes();

// Sets the scene up and composes it (twice, so that anything handed over is in place).
void RenderScene(const Scene& scene, OffscreenDisplay& display);

}  // namespace velvica::player::display::testing
