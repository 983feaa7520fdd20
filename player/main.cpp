// velvica: the player program. Start-up reads the configuration; the window, the display and
// playback arrive with the shell.
#include <cstdio>

#include "platform/com/module_path.h"
#include "player/config/channel_list_file.h"
#include "player/config/config_paths.h"
#include "player/config/player_settings.h"

int main() {
    using namespace velvica::config;
    const std::string programFolder = velvica::com::ProgramFolder();
    const std::string userFolder = UserConfigFolder();

    PlayerSettings settings;
    settings.recfolder = DefaultRecordingFolder(programFolder);
    LoadSettings(ConfigFileFolder(programFolder, userFolder, "settings.txt"), settings);
    const ChannelList list =
        LoadChannelList(ConfigFileFolder(programFolder, userFolder, "channels.m3u"));

    std::printf("velvica: %zu channels in %zu groups; interface %s.\n", list.channels.size(),
                list.groups.size() - 1, settings.mip.c_str());
    std::printf("velvica: playback is not there yet: this build reads the configuration only.\n");
    return 0;
}
