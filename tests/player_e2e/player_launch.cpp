/*
 * Prepares and launches a player that reads only the configuration written for it.
 * WritePlayerConfig fills the folder that StartPlayer later names through XDG_CONFIG_HOME, so it
 * has to run before the start, with the same configHome. ProgramFolderProblem is a separate check,
 * to be made before either, because files beside the program would be read in place of the written
 * ones.
 */
#include "tests/player_e2e/player_launch.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace velvica::testing {

void WritePlayerConfig(const std::string& configHome, const std::vector<std::string>& settings,
                       const std::vector<PlayerChannel>& channels) {
    const std::filesystem::path folder = std::filesystem::path(configHome) / "velvica";
    std::filesystem::create_directories(folder);
    std::ofstream settingsFile(folder / "settings.txt");
    for (const std::string& line : settings)
        settingsFile << line << "\n";
    std::ofstream list(folder / "channels.m3u");
    list << "#EXTM3U\n";
    for (const PlayerChannel& channel : channels) {
        list << "#EXTINF:" << channel.number << "," << channel.name << "\n";
        // A channel without a group gets no #EXTTV line at all, so its #EXTINF line is followed
        // directly by the stream's location.
        if (!channel.group.empty())
            list << "#EXTTV:" << channel.group << "\n";
        list << "udp://@" << channel.address << ":" << channel.port << "\n";
    }
    // A stream that failed to open stays failed through the writes that follow, so one check at
    // the end covers both files.
    if (!settingsFile || !list)
        throw std::runtime_error("cannot write the player's configuration into " + folder.string());
}

std::string ProgramFolderProblem(const std::string& programFolder) {
    const std::filesystem::path folder(programFolder);
    if (!std::filesystem::exists(folder / "velvica"))
        return "there is no velvica in " + programFolder + " (build the target velvica)";
    // The first name found is reported; a second file beside it shows up only in the next call.
    for (const char* name : {"settings.txt", "channels.m3u"}) {
        if (std::filesystem::exists(folder / name))
            return programFolder + " holds a " + name +
                   ", which velvica would read instead of the test's own";
    }
    return {};
}

std::unique_ptr<ChildProcess> StartPlayer(const PlayerStart& start) {
    ChildOptions options;
    options.argv = {(std::filesystem::path(start.programFolder) / "velvica").string()};
    options.environment = {"DISPLAY=" + start.display, "XDG_CONFIG_HOME=" + start.configHome,
                           "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "VELVICA_DEBUG=1"};
    options.environment.insert(options.environment.end(), start.environment.begin(),
                               start.environment.end());
    // An inherited WAYLAND_DISPLAY would point into the caller's own desktop session instead of
    // the X display set above.
    options.unset = {"WAYLAND_DISPLAY"};
    options.outputFile = start.outputFile;
    options.pipeStderr = true;
    return std::make_unique<ChildProcess>(options);
}

}  // namespace velvica::testing
