// Finding the artwork folder beside the program or in an installed tree.

#include "player/shell/artwork_folder.h"

#include <filesystem>

#include "platform/com/component_paths.h"
#include "player/display/texture_folder.h"

namespace velvica::player {
namespace {

// The error_code overload does not throw: a missing path or one that cannot be examined gives
// false, and the search goes on.
bool IsFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

std::string FindArtworkFolder(const std::string& programFolder) {
    if (!programFolder.empty()) {
        const std::string beside = programFolder + "textures/";
        if (IsFolder(beside)) {
            return beside;
        }
        const std::string installed = com::InstalledDataFolder(programFolder) + "textures/";
        if (IsFolder(installed)) {
            return installed;
        }
    }
    // Reached with an empty program folder or when neither candidate is a folder; this last path
    // is returned without testing that it exists.
    return display::InstalledTextureFolder();
}

}  // namespace velvica::player
