#pragma once
// Where the player's artwork is: "textures/" beside the program (a build tree, or a program
// kept together in one folder), else the installed data folder found from the program's own
// place (PREFIX/share/velvica/textures/ for PREFIX/bin/velvica), else the data folder the
// program was configured for.

#include <string>

namespace velvica::player {

// `programFolder` ends in "/"; so does the result.
std::string FindArtworkFolder(const std::string& programFolder);

}  // namespace velvica::player
