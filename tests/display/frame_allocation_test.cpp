// Composing a frame allocates nothing once its texts are built: every allocation of the thread
// (the C library's, so SDL's, SDL_ttf's and FreeType's as well as operator new) is counted.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/display/malloc_counter.h"
#include "tests/display/scenes.h"

namespace velvica::player::display::testing {
namespace {

std::size_t AllocationsOverFrames(OffscreenDisplay& display, int frames) {
    ScopedMallocCounter counter;
    for (int i = 0; i < frames; ++i) {
        display.Render();
    }
    return counter.Allocations();
}

TEST(DisplayFrameAllocations, CounterSeesAllocations) {
    ScopedMallocCounter counter;
    void* volatile block = std::malloc(16);
    std::free(block);
    int* volatile object = new int(4);
    delete object;
    EXPECT_EQ(counter.Allocations(), 2u);
}

TEST(DisplayFrameAllocations, NonePerFrameOnAnyPage) {
    for (const Scene& scene : AllScenes()) {
        OffscreenDisplay display(1920, 1080);
        ASSERT_TRUE(display.Ready());
        RenderScene(scene, display);  // builds texts, scaled pictures and the video texture
        display.Render();
        EXPECT_EQ(AllocationsOverFrames(display, 10), 0u) << scene.name;
    }
}

TEST(DisplayFrameAllocations, OnlyANewTextAllocatesAndOnlyOnce) {
    OffscreenDisplay display(1920, 1080);
    ASSERT_TRUE(display.Ready());
    const Scene* television = nullptr;
    for (const Scene& scene : AllScenes()) {
        television = scene.name == "television" ? &scene : television;
    }
    ASSERT_NE(television, nullptr);
    RenderScene(*television, display);
    EXPECT_EQ(AllocationsOverFrames(display, 5), 0u);
    display.State().WithDisplay([](DisplayState& d) { d.clockText = "20:46"; });
    EXPECT_GT(AllocationsOverFrames(display, 1), 0u);  // the new clock line is rendered
    EXPECT_EQ(AllocationsOverFrames(display, 5), 0u);
}

}  // namespace
}  // namespace velvica::player::display::testing
