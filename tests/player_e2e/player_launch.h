#pragma once
// Starting the real `velvica` program for the end-to-end test and the benchmarks: its
// configuration written into a folder of its own ($XDG_CONFIG_HOME/velvica/settings.txt and
// channels.m3u), the program started on a given X display with SDL's dummy audio and its
// debug output (VELVICA_DEBUG) on a pipe.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/player_e2e/child_process.h"

namespace velvica::testing {

struct PlayerChannel {
    std::string number;
    std::string name;
    std::string group;
    std::string address;
    std::uint16_t port = 0;
};

// Writes `configHome`/velvica/settings.txt (the lines as given) and channels.m3u.
void WritePlayerConfig(const std::string& configHome, const std::vector<std::string>& settings,
                       const std::vector<PlayerChannel>& channels);

// Problems that keep the program folder from being used with a configuration of its own: no
// velvica in it, or a settings.txt or channels.m3u beside it, which the program would read
// instead. Empty when there are none.
std::string ProgramFolderProblem(const std::string& programFolder);

struct PlayerStart {
    std::string programFolder;  // holds velvica
    std::string display;        // DISPLAY
    std::string configHome;     // XDG_CONFIG_HOME
    // Further "NAME=VALUE" entries, e.g. SDL_RENDER_DRIVER=software.
    std::vector<std::string> environment;
    // Standard output goes here (/dev/null when empty); standard error comes through the pipe.
    std::string outputFile;
};

// Starts velvica; its standard error (with the debug output) is the child's StderrFd().
std::unique_ptr<ChildProcess> StartPlayer(const PlayerStart& start);

}  // namespace velvica::testing
