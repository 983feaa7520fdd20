#pragma once

// Everything the display draws with: the pictures of the artwork, the subtitle and video
// textures, one sprite per drawing use, the panel vertices and the eight fonts. Created by the
// display on the renderer's thread and released there.

#include <memory>
#include <string>

#include "player/display/device.h"
#include "player/display/device_font.h"
#include "player/display/panel_vertices.h"
#include "player/display/sprite.h"
#include "player/display/texture.h"

namespace velvica::player::display {

struct DisplayPictures {
    std::unique_ptr<Texture> tv;          // "tv.png": menu icon while "TV" is selected
    std::unique_ptr<Texture> exit;        // "exit.png": menu icon while "Exit" is selected
    std::unique_ptr<Texture> black;       // "black.png": list background and title strip
    std::unique_ptr<Texture> highlight;   // "lblue.png": highlighted list line
    std::unique_ptr<Texture> volumeOn;    // "vol1k.png": lit volume segment
    std::unique_ptr<Texture> volumeOff;   // "vol0k.png": unlit volume segment
    std::unique_ptr<Texture> menuBar;     // "menu_list.png": menu selection bar
    std::unique_ptr<Texture> background;  // "background.png": menu background
    std::unique_ptr<Texture> help;        // "help.png": help page

    // Loads the eight pictures of the menus and overlays and the help picture from `folder`
    // (ending in "/"); a picture that cannot be read stays empty and is not drawn.
    void Load(Device& device, const std::string& folder);
};

struct DisplaySprites {
    explicit DisplaySprites(Device& device)
        : menuIcon(device),
          video(device),
          subtitles(device),
          preview(device),
          texts(device),
          listBackground(device),
          listHighlight(device),
          listTitle(device),
          volume(device),
          menuBar(device),
          menuBackground(device),
          help(device) {}

    Sprite menuIcon;
    Sprite video;
    Sprite subtitles;
    Sprite preview;
    Sprite texts;
    Sprite listBackground;
    Sprite listHighlight;
    Sprite listTitle;
    Sprite volume;
    Sprite menuBar;
    Sprite menuBackground;
    Sprite help;
};

struct DisplayFonts {
    std::unique_ptr<DeviceFont> title;   // "Impact" 500: program title on the main menu
    std::unique_ptr<DeviceFont> menu;    // "Tahoma" 700: menu entries, labels, help text
    std::unique_ptr<DeviceFont> number;  // "Arial" 900: channel number
    std::unique_ptr<DeviceFont> clock;   // "Verdana" 700: clock
    std::unique_ptr<DeviceFont> stream;  // "Verdana" 500: stream information
    std::unique_ptr<DeviceFont> name;    // "Arial" 700: channel name
    std::unique_ptr<DeviceFont> group;   // "Arial" 700 italic: group name, "F1 - help"
    std::unique_ptr<DeviceFont> list;    // "Arial" 700: channel list

    void Release();
};

// The video texture and whether it holds a picture.
struct VideoTexture {
    std::unique_ptr<Texture> texture;
    bool hasPicture = false;

    bool Exists() const { return texture && hasPicture; }
};

struct DisplayResources {
    explicit DisplayResources(Device& device) : sprites(device) {}

    DisplayPictures pictures;
    std::unique_ptr<Texture> subtitles;  // 768 x 576 ARGB, the custom-mixed DVB picture
    VideoTexture video;
    DisplaySprites sprites;
    PanelVertices vertices{};
    DisplayFonts fonts;
};

}  // namespace velvica::player::display
