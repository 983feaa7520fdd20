/*
 * Loads the artwork by file name and drops the fonts, each picture or font being owned by its own
 * pointer.
 */
#include "player/display/display_resources.h"

namespace velvica::player::display {

void DisplayPictures::Load(Device& device, const std::string& folder) {
    const auto load = [&](const char* name) { return Texture::LoadPicture(device, folder + name); };
    tv = load("tv.png");
    exit = load("exit.png");
    black = load("black.png");
    highlight = load("lblue.png");
    volumeOn = load("vol1k.png");
    volumeOff = load("vol0k.png");
    menuBar = load("menu_list.png");
    background = load("background.png");
    help = load("help.png");
}

// Resetting an empty pointer does nothing, so this also works before any font was created or after
// some failed to open.
void DisplayFonts::Release() {
    title.reset();
    menu.reset();
    number.reset();
    clock.reset();
    stream.reset();
    name.reset();
    group.reset();
    list.reset();
}

}  // namespace velvica::player::display
