/*
 * Picks the artwork folder by testing with stat on each call whether "textures/" exists beside the
 * program; the installed path is the fallback and is returned without a check.
 */
#include "player/display/texture_folder.h"

#include <sys/stat.h>

#ifndef VELVICA_DATA_DIR
#define VELVICA_DATA_DIR "/usr/local/share/velvica"
#endif

namespace velvica::player::display {
namespace {

bool IsFolder(const std::string& path) {
    // stat follows symbolic links, so a link to a folder counts too.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string InstalledTextureFolder() {
    return std::string(VELVICA_DATA_DIR) + "/textures/";
}

std::string FindTextureFolder(const std::string& programFolder) {
    const std::string beside = programFolder + "textures/";
    return IsFolder(beside) ? beside : InstalledTextureFolder();
}

}  // namespace velvica::player::display
