// velvica: the player program. It prepares the component layer, the settings, the window,
// the display and the channel list, then runs the main loop until the player is closed.
//
// "velvica --check" instead tells whether the components, the manifest and the artwork are
// where the program looks for them, and exits with 0 when they are. "velvica --config DIR"
// reads settings.txt and channels.m3u from DIR instead of the usual places.

extern "C" {
#include <libavutil/log.h>
}

#include <CLI/CLI.hpp>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

#include "platform/com/activation.h"
#include "platform/com/module_path.h"
#include "player/config/channel_list_file.h"
#include "player/config/config_paths.h"
#include "player/config/player_settings.h"
#include "player/display/display.h"
#include "player/graph/graph_classes.h"
#include "player/graph/playback_graph.h"
#include "player/shell/artwork_folder.h"
#include "player/shell/display_control.h"
#include "player/shell/graph_playback_control.h"
#include "player/shell/installation_check.h"
#include "player/shell/main_loop.h"
#include "player/shell/player_shell.h"
#include "player/shell/player_state.h"
#include "player/shell/recording_control.h"
#include "player/shell/sdl_main_window.h"
#include "player/shell/sleep_watcher.h"
#include "player/shell/window_messages.h"

#ifndef VELVICA_VERSION
#define VELVICA_VERSION "0"
#endif

namespace {

using namespace velvica;
using namespace velvica::player;

// The main loop's view of the shell; the suspend message also hands the sleep delay back once
// the shell has stopped playback and recording.
class ShellLoopHandler final : public LoopHandler {
public:
    ShellLoopHandler(PlayerShell& shell, SleepWatcher& sleepWatcher)
        : shell_(shell), sleepWatcher_(sleepWatcher) {}

    std::intptr_t WindowProcedure(std::uint32_t message, std::uintptr_t wparam,
                                  std::intptr_t lparam) override {
        const std::intptr_t result = shell_.WindowProcedure(message, wparam, lparam);
        if (message == WM_POWERBROADCAST && wparam == PBT_APMSUSPEND) {
            sleepWatcher_.SuspendDone();
        }
        return result;
    }
    bool ExitRequested() override { return shell_.ExitRequested(); }
    bool IdleRendering() override { return shell_.IdleRendering(); }

private:
    PlayerShell& shell_;
    SleepWatcher& sleepWatcher_;
};

// The decoders' own messages are for developers.
void QuietenDecoders() {
    if (std::getenv("VELVICA_DEBUG") == nullptr) {
        av_log_set_level(AV_LOG_QUIET);
    }
}

// `configFolder`: the folder of --config, or empty for the usual places.
int RunPlayer(const std::string& configFolder) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The graph's own classes (graph, builder, renderers, decoders) by class identifier.
    graph::GraphClasses graphClasses;

    PlayerState state;
    // A recorder ready for the first recording; recording creates one itself when this fails.
    state.WithControl([](ControlState& control) { control.recorder = CreateRecorder(); });

    const std::string programFolder = com::ProgramFolder();
    const std::string userFolder = config::UserConfigFolder();
    const auto fileFolder = [&](const char* name) {
        return configFolder.empty() ? config::ConfigFileFolder(programFolder, userFolder, name)
                                    : configFolder;
    };
    config::PlayerSettings settings;
    settings.recfolder = config::DefaultRecordingFolder(programFolder);
    config::LoadSettings(fileFolder("settings.txt"), settings);

    std::string error;
    const std::unique_ptr<MainWindow> window =
        MainWindow::Create(WindowStyle::FromSettings(settings), error);
    if (!window) {
        std::fprintf(stderr,
                     "velvica: cannot open the player window (%s). The player needs a graphical "
                     "desktop (X11 or Wayland); check DISPLAY or WAYLAND_DISPLAY.\n",
                     error.c_str());
        return 0;
    }

    display::DisplayOptions options =
        display::DisplayOptions::FromSettings(settings, programFolder);
    options.textureFolder = FindArtworkFolder(programFolder);
    display::Display display(state, options);
    graph::CPlaybackGraph graph(state, settings);
    config::ChannelList list = config::LoadChannelList(fileFolder("channels.m3u"));
    graph.channels = std::move(list.channels);

    GraphPlaybackControl playback(graph, *window);
    DisplayControl displayControl(display, graph, window->Handle());
    // Every picture the presenter hands over is composed on this thread at once.
    display.SetFrameReadyCallback([target = window.get()] { target->RequestCompose(); });

    PlayerShell shell(state, settings, std::move(list.groups), *window, playback, displayControl);
    SleepWatcher sleepWatcher(*window);
    shell.Start(window->ClientWidth(), window->ClientHeight());

    ShellLoopHandler handler(shell, sleepWatcher);
    MainLoop loop(*window, state, displayControl, handler);
    const int result = loop.Run();
    display.SetFrameReadyCallback(nullptr);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // Every channel change starts new streaming threads, and glibc would give each new thread
    // an arena of its own that keeps its pages after the thread ends; two arenas keep the
    // resident size flat over a long evening of zapping.
    mallopt(M_ARENA_MAX, 2);
    CLI::App app{"velvica: a television player for IP multicast channels"};
    app.set_version_flag("--version", "velvica " VELVICA_VERSION);
    bool check = false;
    app.add_flag("--check", check,
                 "Check the installation: create every component of the manifest and load the "
                 "artwork, print what was found, and exit with 0 when everything is there");
    std::string configFolder;
    app.add_option("--config", configFolder,
                   "Read settings.txt and channels.m3u from DIR instead of the program folder "
                   "or $XDG_CONFIG_HOME/velvica/")
        ->option_text("DIR")
        ->check(CLI::ExistingDirectory);
    CLI11_PARSE(app, argc, argv);

    QuietenDecoders();
    if (check) {
        const bool passed =
            CheckInstallation(std::cout, FindArtworkFolder(velvica::com::ProgramFolder()));
        return passed ? 0 : 1;
    }
    return RunPlayer(velvica::config::GivenConfigFolder(configFolder));
}
