// display-snapshot: draws the display's pages offscreen and writes them as PNG files.
//
//   display-snapshot FOLDER [WIDTH HEIGHT] [SCENE...]
//       every scene of the golden tests (or the named ones) at WIDTH x HEIGHT (1280 x 720)
//   display-snapshot --readme FOLDER
//       the README's screenshots: menu.png, television.png and help.png at 1280 x 720, with a
//       landscape as the picture
//
// The artwork is read from $VELVICA_SOURCE_DIR/textures (default ../../textures).

#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/display/scenes.h"

using namespace velvica::player;
using namespace velvica::player::display::testing;

namespace {

// Reports the written path on stdout and errors on stderr, and leaves it to the caller to count
// failures.
bool Save(OffscreenDisplay& display, const std::string& path) {
    if (IMG_SavePNG(display.Surface(), path.c_str()) != 0) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), IMG_GetError());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

// Each screenshot has its own block, so its display is destroyed before the next is created and no
// state carries over. The result is the process exit code.
int WriteReadmeScreenshots(const std::string& folder) {
    const YuvPicture landscape = MakeScenicPicture();
    int failures = 0;
    {
        OffscreenDisplay display(1280, 720);
        display.ShowPicture(landscape);
        display.State().SetScreen(kScreenMenu);
        display.Render();
        display.Render();
        // A failed save is counted instead of returned, so the remaining screenshots are still
        // attempted.
        failures += Save(display, folder + "/menu.png") ? 0 : 1;
    }
    {
        OffscreenDisplay display(1280, 720);
        display.ShowPicture(landscape);
        display.State().WithDisplay([](DisplayState& d) {
            // Has to come first: the lines below replace some of the values it fills in.
            FillTelevisionState(d);
            d.aspectMode = kAspect16x9;
            // Width and height are set along with the mode so that the three agree on 16:9.
            d.aspectWidth = 16.0f;
            d.aspectHeight = 9.0f;
            d.aspectForced = true;
            d.zoomLabelVisible = false;
            d.recordingTextVisible = false;
            d.nameText = "Naturwelten Dokumentation HD";
            d.groupText = "Wissen & Natur";
            d.listTitle = "Wissen & Natur";
        });
        display.Render();
        display.Render();
        failures += Save(display, folder + "/television.png") ? 0 : 1;
    }
    {
        OffscreenDisplay display(1280, 720);
        display.State().SetScreen(kScreenHelp);
        display.Render();
        failures += Save(display, folder + "/help.png") ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Needs exactly one folder after the option. Any other use of --readme reaches the next check,
    // where the leading dash leads to the usage text and exit code 2.
    if (argc == 3 && std::string(argv[1]) == "--readme") {
        return WriteReadmeScreenshots(argv[2]);
    }
    // The count is tested first, so argv[1] is read when it exists.
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr,
                     "usage: %s FOLDER [WIDTH HEIGHT] [SCENE...]\n       %s --readme FOLDER\n",
                     argv[0], argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    int width = 1280;
    int height = 720;
    int next = 2;
    // Both arguments must be positive numbers to count as a size. atoi gives 0 for a word, so "out
    // menu help" keeps 1280 x 720 and two scene names, while "out 1920 1080 help" sets the size
    // and leaves one.
    if (argc >= 4 && std::atoi(argv[2]) > 0 && std::atoi(argv[3]) > 0) {
        width = std::atoi(argv[2]);
        height = std::atoi(argv[3]);
        next = 4;
    }
    // next never exceeds argc here. With no names left the list is empty, which selects all
    // scenes.
    const std::vector<std::string> wanted(argv + next, argv + argc);
    int failures = 0;
    for (const Scene& scene : AllScenes()) {
        if (!wanted.empty() &&
            std::find(wanted.begin(), wanted.end(), std::string(scene.name)) == wanted.end()) {
            continue;
        }
        // A fresh display per scene keeps the state of one picture out of the next, whatever the
        // selection.
        OffscreenDisplay display(width, height);
        if (!display.Ready()) {
            std::fprintf(stderr, "no offscreen display\n");
            return 1;
        }
        RenderScene(scene, display);
        // As with the screenshots, one failed file does not stop the others but makes the exit
        // code 1.
        failures += Save(display, folder + "/" + std::string(scene.name) + ".png") ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}
