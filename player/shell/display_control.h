#pragma once
// DisplayControl: the shell's ShellDisplay over the player's display on the main window. A new
// device is handed to the playback graph, whose presenter gives it the video pictures.

#include <SDL.h>

#include "player/display/display.h"
#include "player/graph/playback_graph.h"
#include "player/shell/shell_ports.h"

namespace velvica::player {

class DisplayControl final : public ShellDisplay {
public:
    // All three outlive the control.
    DisplayControl(display::Display& display, graph::CPlaybackGraph& graph, SDL_Window* window)
        : display_(display), graph_(graph), window_(window) {}

    bool InitDisplay(std::int32_t width, std::int32_t height, bool resume) override;
    void LayoutDisplay(std::int32_t width, std::int32_t height) override;
    void ReleaseDisplay() override;
    void RenderFrame() override;

private:
    display::Display& display_;
    graph::CPlaybackGraph& graph_;
    SDL_Window* window_;
};

}  // namespace velvica::player
