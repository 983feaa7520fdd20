// Feeds arbitrary bytes to the settings reader.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "platform/text/utf8.h"
#include "player/config/player_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    velvica::config::PlayerSettings settings;
    velvica::config::ParseSettings(in, settings);
    // Every text that leaves the reader is valid UTF-8.
    if (!velvica::text::IsValid(settings.mip) || !velvica::text::IsValid(settings.recfolder) ||
        !velvica::text::IsValid(settings.xmltvfile) || !velvica::text::IsValid(settings.audlang) ||
        !velvica::text::IsValid(settings.sublang)) {
        __builtin_trap();
    }
    return 0;
}
