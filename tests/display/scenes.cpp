/*
 * Builds the pages the picture tests draw. Each set-up function writes into the state of the
 * display it is given, and RenderScene runs that function before composing. AllScenes ties the
 * functions to the names from which the golden pictures are looked up, so renaming an entry also
 * changes the picture it is compared with.
 */
#include "tests/display/scenes.h"

namespace velvica::player::display::testing {
namespace {

void MenuTv(OffscreenDisplay& display) {
    display.ShowTestCard();
    display.State().WithDisplay([](DisplayState& d) {
        d.screen = kScreenMenu;
        d.menuItem = 0;
    });
}

void MenuExit(OffscreenDisplay& display) {
    display.State().WithDisplay([](DisplayState& d) {
        d.screen = kScreenMenu;
        d.menuItem = 1;
    });
}

void Help(OffscreenDisplay& display) {
    display.State().SetScreen(kScreenHelp);
}

void Television(OffscreenDisplay& display) {
    display.ShowTestCard();
    display.State().WithDisplay([](DisplayState& d) {
        FillTelevisionState(d);
        d.aspectMode = kAspect16x9;
        d.aspectWidth = 16.0f;
        d.aspectHeight = 9.0f;
        d.aspectForced = true;
        d.subtitleAspect = 16.0f / 9.0f;
    });
    const std::vector<std::uint8_t> subtitle = MakeSubtitlePicture();
    display.State().UploadSubtitlePicture(subtitle.data(), true);
}

// A template because Scene holds a plain function pointer, which cannot carry captured values;
// each aspect therefore becomes a function of its own. The original shape uses 1, 1 and leaves
// aspectForced false.
template <std::uint16_t Mode, int Width, int Height>
void Aspect(OffscreenDisplay& display) {
    display.ShowTestCard();
    display.State().WithDisplay([](DisplayState& d) {
        d.screen = kScreenTelevision;
        d.aspectMode = Mode;
        d.aspectWidth = static_cast<float>(Width);
        d.aspectHeight = static_cast<float>(Height);
        d.aspectForced = Mode != kAspectOriginal;
    });
}

}  // namespace

const std::vector<Scene>& AllScenes() {
    // Built once and kept for the whole run, so the Scene pointers stored in the test parameters
    // stay valid.
    static const std::vector<Scene> scenes = {
        {"menu_tv", MenuTv},
        {"menu_exit", MenuExit},
        {"help", Help},
        {"television", Television},
        {"frame_original", Aspect<kAspectOriginal, 1, 1>},
        {"frame_4x3", Aspect<kAspect4x3, 4, 3>},
        {"frame_14x9", Aspect<kAspect14x9, 14, 9>},
        {"frame_16x9", Aspect<kAspect16x9, 16, 9>},
    };
    return scenes;
}

void RenderScene(const Scene& scene, OffscreenDisplay& display) {
    scene.setUp(display);
    display.Render();
    display.Render();
}

}  // namespace velvica::player::display::testing
