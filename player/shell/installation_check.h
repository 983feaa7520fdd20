#pragma once
// The "--check" of the player program: whether everything the player loads at run time is
// where it looks for it. It reads the manifest, creates every class the manifest lists
// through the component layer (the classes the player creates itself must be created), and
// loads the artwork (and the fonts) into an offscreen display. What it finds is written to
// `out`, one line per item.

#include <ostream>
#include <string>

namespace velvica::player {

// True when the manifest was read, the source filter, the recorder and the AAC decoder were
// created, no listed library failed to load, and every picture of the artwork in
// `artworkFolder` (ending in "/") was loaded.
bool CheckInstallation(std::ostream& out, const std::string& artworkFolder);

}  // namespace velvica::player
