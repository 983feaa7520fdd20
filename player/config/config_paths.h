#pragma once

#include <string>

namespace velvica::config {

// The per-user configuration folder: $XDG_CONFIG_HOME/velvica/ or ~/.config/velvica/, with a
// trailing "/". Empty when neither variable is set.
std::string UserConfigFolder();

// The folder to read the file `name` from: the program folder when it holds the file, otherwise
// the per-user configuration folder (an installed program keeps no settings beside itself).
std::string ConfigFileFolder(const std::string& programFolder, const std::string& userFolder,
                             const std::string& name);

// The folder named on the command line (--config) to read both files from, in place of the two
// above: made absolute against the current folder, with a trailing "/". Empty when `folder` is.
std::string GivenConfigFolder(const std::string& folder);

// The default recording folder: the program folder when it is writable, otherwise ~/Videos/.
std::string DefaultRecordingFolder(const std::string& programFolder);

}  // namespace velvica::config
