// Paths of the manifest and of the per-user component list.

#include "platform/com/component_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/com/module_path.h"

namespace velvica::com {

namespace {

// Built on first use and never destroyed: the platform layer is also linked into component
// libraries, which may be unloaded and loaded again, and should leave no static objects to
// construct or destroy behind.
struct ManifestOverride {
    // Guards `path`: ManifestPath copies the string and SetManifestPath replaces it while holding
    // this, so a reader gets the old value or the new one whole.
    std::mutex lock;
    std::string path;
};

ManifestOverride& Override() {
    static auto* const manifest = new ManifestOverride;
    return *manifest;
}

// An absolute HOME wins; otherwise the password entry of the real user ID is asked. Relative
// folders are rejected, so the result does not depend on the working directory.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
        result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        // `pw_dir` points into `buffer`, so it is copied into the returned string before the
        // buffer goes away.
        return result->pw_dir;
    }
    return {};
}

}  // namespace

std::string InstalledDataFolder(const std::string& programFolder) {
    if (programFolder.empty())
        return {};
    // Purely textual: "/opt/v/bin/" joins to "/opt/v/bin/../share/velvica/" and normalizes to
    // "/opt/v/share/velvica/". The disk is not consulted and symbolic links are not resolved.
    return (std::filesystem::path(programFolder) / "../share/velvica/").lexically_normal().string();
}

std::string DefaultManifestPath() {
    const std::string folder = ProgramFolder();
    if (folder.empty())
        return {};
    const std::string beside = folder + kManifestName;
    if (::access(beside.c_str(), F_OK) == 0)
        return beside;
    const std::string installed = InstalledDataFolder(folder) + kManifestName;
    if (::access(installed.c_str(), F_OK) == 0)
        return installed;
    return beside;
}

std::string ManifestPath() {
    {
        ManifestOverride& manifest = Override();
        std::lock_guard guard(manifest.lock);
        if (!manifest.path.empty())
            return manifest.path;
    }
    // Reached with the lock already released, and worked out anew at each call, so a manifest that
    // appears later is found.
    return DefaultManifestPath();
}

void SetManifestPath(std::string path) {
    ManifestOverride& manifest = Override();
    std::lock_guard guard(manifest.lock);
    manifest.path = std::move(path);
}

std::string UserComponentListPath() {
    std::string base;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const std::string home = HomeFolder();
        if (home.empty())
            return {};
        base = home + "/.local/share";
    }
    // Both branches leave `base` starting with "/", so back() has a character to read. "/data" and
    // "/data/" both give "/data/velvica/components".
    if (base.back() != '/')
        base += '/';
    return base + "velvica/components";
}

}  // namespace velvica::com
