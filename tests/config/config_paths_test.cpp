// Where the configuration files and recordings are looked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "player/config/config_paths.h"
#include "player/config/player_settings.h"
#include "temp_folder.h"

namespace velvica::config {
namespace {

// Checks how the folders for settings, channel list and recordings are chosen, using real
// temporary folders and environment variables. ConfigFileFolder decides for each file separately,
// so the two files may come from different folders, and its result goes straight into
// LoadSettings. GivenConfigFolder and UserConfigFolder also return folders that end in "/", ready
// for a file name. The environment belongs to the whole process, so the test that changes it puts
// it back at its end.
TEST(ConfigPaths, EachFileComesFromTheProgramFolderWhenItIsThere) {
    testing::TempFolder program;
    testing::TempFolder user;
    program.Write("settings.txt", "view=1\n");
    user.Write("settings.txt", "view=2\n");
    user.Write("channels.m3u", "#EXTM3U\n");

    EXPECT_EQ(ConfigFileFolder(program.Slash(), user.Slash(), "settings.txt"), program.Slash());
    EXPECT_EQ(ConfigFileFolder(program.Slash(), user.Slash(), "channels.m3u"), user.Slash());
    // With no user folder to turn to, the program folder is the answer even though the file is not
    // there.
    EXPECT_EQ(ConfigFileFolder(program.Slash(), "", "channels.m3u"), program.Slash());

    PlayerSettings settings;
    LoadSettings(ConfigFileFolder(program.Slash(), user.Slash(), "settings.txt"), settings);
    EXPECT_EQ(settings.view, 1);
}

TEST(ConfigPaths, AGivenFolderIsAbsoluteWithASlash) {
    // Relative folders are resolved against the working directory, so the expected texts are built
    // from it at run time. An empty text stays empty and does not become the working directory.
    const std::string current = std::filesystem::current_path().string();
    const struct {
        std::string given;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"/srv/demo", "/srv/demo/"},
        {"/srv/demo/", "/srv/demo/"},
        {"demo", current + "/demo/"},
        {"./demo/../demo/", current + "/demo/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GivenConfigFolder(c.given), c.expected) << c.given;
    }

    // Both files then come from there, whatever the program folder holds.
    testing::TempFolder given;
    given.Write("settings.txt", "view=3\n");
    PlayerSettings settings;
    // Slash() ends in "/"; cutting it off makes GivenConfigFolder add it before the file name is
    // appended.
    LoadSettings(GivenConfigFolder(given.Slash().substr(0, given.Slash().size() - 1)), settings);
    EXPECT_EQ(settings.view, 3);
}

TEST(ConfigPaths, UserConfigFolderFollowsXdgThenHome) {
    // Copied into strings, because a pointer from getenv may no longer be valid after setenv.
    const std::string savedXdg =
        std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";

    ::setenv("XDG_CONFIG_HOME", "/xdg/conf", 1);
    EXPECT_EQ(UserConfigFolder(), "/xdg/conf/velvica/");
    ::setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    ::setenv("HOME", "/home/viewer", 1);
    EXPECT_EQ(UserConfigFolder(), "/home/viewer/.config/velvica/");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserConfigFolder(), "/home/viewer/.config/velvica/");

    // Unset and empty were both saved as "", so either one is put back as unset.
    savedXdg.empty() ? ::unsetenv("XDG_CONFIG_HOME")
                     : ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(ConfigPaths, RecordingFolderIsTheProgramFolderWhenWritable) {
    testing::TempFolder program;
    EXPECT_EQ(DefaultRecordingFolder(program.Slash()), program.Slash());
    if (::geteuid() != 0) {  // root may write anywhere
        // "/proc/" exists but takes no new files, so a folder has to be writable, not just
        // present.
        EXPECT_NE(DefaultRecordingFolder("/proc/"), "/proc/");
    }
    // rfind with position 0 tests only the start of the text, and 0 would mean that the result
    // still lies under the missing folder.
    EXPECT_NE(DefaultRecordingFolder("/no/such/folder/").rfind("/no/such", 0), 0u);
}

}  // namespace
}  // namespace velvica::config
