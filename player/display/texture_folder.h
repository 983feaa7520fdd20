#pragma once

// Where the artwork is found: "textures/" beside the program, or the installed data folder.

#include <string>

namespace velvica::player::display {

// The installed data folder's "textures/" (ends in "/").
std::string InstalledTextureFolder();

// `programFolder` + "textures/" when that folder exists, otherwise the installed one.
// `programFolder` ends in "/".
std::string FindTextureFolder(const std::string& programFolder);

}  // namespace velvica::player::display
