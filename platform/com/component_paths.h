#pragma once
// Where activation looks for classes: the program's manifest and the per-user component list.

#include <string>

namespace velvica::com {

inline constexpr const char* kManifestName = "velvica.manifest";

// The data folder of an installed program, found from its program folder (ending in "/"): the
// program lives in PREFIX/bin/ and its data in PREFIX/share/velvica/. Ends in "/"; empty for
// an empty program folder.
std::string InstalledDataFolder(const std::string& programFolder);

// "velvica.manifest" in the program folder when it is there (a build tree, or a program kept
// together in one folder), otherwise in the installed data folder when it is there, otherwise
// the path beside the program (which then does not exist).
std::string DefaultManifestPath();

// The manifest activation reads: the default, or the path set with SetManifestPath (tests
// point it at a manifest of their own). An empty path restores the default.
std::string ManifestPath();
void SetManifestPath(std::string path);

// The per-user list that registration writes: $XDG_DATA_HOME/velvica/components when
// XDG_DATA_HOME is an absolute path, otherwise ~/.local/share/velvica/components. Read from
// the environment at every call, so that component libraries agree with the program. Empty
// when no home folder can be found.
std::string UserComponentListPath();

}  // namespace velvica::com
