/*
 * Works out the folders for settings and recordings from environment variables, the file system
 * and the caller's arguments. Folders built here end in "/", because file names are appended to
 * them directly. An empty string stands for "no folder", and ConfigFileFolder answers an empty
 * user folder by staying with the program folder.
 */
#include "player/config/config_paths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace velvica::config {
namespace {

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') {
        folder.push_back('/');
    }
    return folder;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    return home != nullptr && *home != '\0' ? WithSlash(home) : std::string{};
}

}  // namespace

std::string UserConfigFolder() {
    // A relative or empty value is passed over, and HOME decides instead.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        return WithSlash(xdg) + "velvica/";
    }
    const std::string home = HomeFolder();
    return home.empty() ? std::string{} : home + ".config/velvica/";
}

std::string ConfigFileFolder(const std::string& programFolder, const std::string& userFolder,
                             const std::string& name) {
    std::error_code error;
    // With the error_code overload a failed check does not throw; it counts as "not there" and
    // leads to the user folder.
    if (userFolder.empty() || std::filesystem::exists(programFolder + name, error)) {
        return programFolder;
    }
    return userFolder;
}

std::string GivenConfigFolder(const std::string& folder) {
    if (folder.empty()) {
        return {};
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    // Run in /srv/app, "../cfg" becomes "/srv/cfg/"; the ".." is removed from the text alone,
    // without following symbolic links.
    return WithSlash(error ? folder : absolute.lexically_normal().string());
}

std::string DefaultRecordingFolder(const std::string& programFolder) {
    if (!programFolder.empty() && ::access(programFolder.c_str(), W_OK) == 0) {
        return programFolder;
    }
    const std::string home = HomeFolder();
    // Without HOME the program folder is returned even though the write check failed.
    return home.empty() ? programFolder : home + "Videos/";
}

}  // namespace velvica::config
