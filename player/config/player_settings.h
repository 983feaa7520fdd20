#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace velvica::config {

// The values of "settings.txt". One field per key; defaults are the values in force when the
// file does not name the key. Written once at start-up, read-only afterwards.
struct PlayerSettings {
    std::string mip = "ANY";              // interface address for multicast, or "ANY"
    std::string xmltvfile = "xmltv.xml";  // programme-guide file (stored, not used)
    std::string audlang;                  // preferred audio language
    std::string sublang;                  // preferred subtitle language
    std::string recfolder;                // recording folder; defaults to the program folder
    std::int32_t osdfactor = 100;         // on-screen display size in percent
    std::uint16_t view = 0;               // window mode at start-up (1, 2, 3, other)
    bool topmost = false;                 // keep the window above all others
    bool hwdeint = false;                 // deinterlacing fallback of the renderer
    bool dvbcustommixer = true;           // subtitles placed by the player's own mixer
    std::uint8_t dvbsubhandling = 1;      // how the subtitle placement aspect is chosen
    bool overscansd = true;               // crop the overscan of SD pictures
};

// Reads settings lines from `in` into `settings`, which holds the defaults (and the default
// recording folder) on entry. Unknown and malformed lines are skipped; the last occurrence of
// a key wins. A read error keeps what was read so far.
void ParseSettings(std::istream& in, PlayerSettings& settings);

// Reads "settings.txt" from `folder` (ending in "/"). A missing or unreadable file leaves every
// setting at its default.
void LoadSettings(const std::string& folder, PlayerSettings& settings);

}  // namespace velvica::config
