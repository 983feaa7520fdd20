#include "player/config/player_settings.h"

#include <array>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/text/utf8.h"
#include "player/config/text_lines.h"

namespace velvica::config {
namespace {

enum class Key {
    kMip,
    kXmltvFile,
    kAudLang,
    kSubLang,
    kRecFolder,
    kOsdFactor,
    kView,
    kTopmost,
    kHwDeint,
    kDvbCustomMixer,
    kDvbSubHandling,
    kOverscanSd,
};

struct KeyName {
    std::string_view name;
    Key key;
};

// Tried in this order; the first key the line begins with wins (a prefix match, so "mipx"
// still counts as "mip").
constexpr std::array<KeyName, 12> kKeys{{
    {"mip", Key::kMip},
    {"xmltvfile", Key::kXmltvFile},
    {"audlang", Key::kAudLang},
    {"sublang", Key::kSubLang},
    {"recfolder", Key::kRecFolder},
    {"osdfactor", Key::kOsdFactor},
    {"view", Key::kView},
    {"topmost", Key::kTopmost},
    {"hwdeint", Key::kHwDeint},
    {"dvbcustommixer", Key::kDvbCustomMixer},
    {"dvbsubhandling", Key::kDvbSubHandling},
    {"overscansd", Key::kOverscanSd},
}};

// The value starts after the first "=" (or at the start of the line), ends before the first
// ";" when that stands after the start, and loses its spaces at both ends.
std::string_view ExtractValue(std::string_view line) {
    const auto equals = line.find('=');
    const std::size_t start = equals == std::string_view::npos ? 0 : equals + 1;
    const auto semicolon = line.find(';');
    const std::size_t end =
        (semicolon != std::string_view::npos && semicolon >= start) ? semicolon : line.size();
    return TrimSpaces(line.substr(start, end - start));
}

// Reads a leading decimal number the way formatted stream extraction does ("120%" gives 120).
// A value that does not start with a number, or does not fit, leaves the field unchanged.
template <typename T>
void ExtractNumber(std::string_view value, T& field) {
    std::istringstream stream{std::string(value)};
    T number{};
    if (stream >> number) {
        field = number;
    }
}

void StoreValue(Key key, std::string_view value, PlayerSettings& settings, std::string& mip) {
    switch (key) {
        case Key::kMip:
            mip = value;
            break;
        case Key::kXmltvFile:
            if (std::string text = text::Sanitize(value); text != "DEFAULT") {
                settings.xmltvfile = std::move(text);
            }
            break;
        case Key::kAudLang:
            settings.audlang = text::Sanitize(value);
            break;
        case Key::kSubLang:
            settings.sublang = text::Sanitize(value);
            break;
        case Key::kRecFolder:
            if (value != "APP") {
                settings.recfolder = text::Sanitize(value);
            }
            break;
        case Key::kOsdFactor:
            ExtractNumber(value, settings.osdfactor);
            break;
        case Key::kView:
            ExtractNumber(value, settings.view);
            break;
        case Key::kTopmost:
            settings.topmost = value != "0";
            break;
        case Key::kHwDeint:
            settings.hwdeint = value != "0";
            break;
        case Key::kDvbCustomMixer:
            settings.dvbcustommixer = value != "0";
            break;
        case Key::kDvbSubHandling: {
            // Read as a 16-bit number and kept in 8 bits.
            std::uint16_t handling = settings.dvbsubhandling;
            ExtractNumber(value, handling);
            settings.dvbsubhandling = static_cast<std::uint8_t>(handling);
            break;
        }
        case Key::kOverscanSd:
            settings.overscansd = value == "1";
            break;
    }
}

}  // namespace

void ParseSettings(std::istream& in, PlayerSettings& settings) {
    std::string mip = settings.mip;
    std::string line;
    while (ReadTextLine(in, line)) {
        const std::string_view view = line;
        for (const auto& [name, key] : kKeys) {
            if (!view.starts_with(name)) {
                continue;
            }
            // A key with nothing left after the cut ("osdfactor=" or "mip= ;") is skipped, so
            // that the key keeps the value it had.
            if (const std::string_view value = ExtractValue(view); !value.empty()) {
                StoreValue(key, value, settings, mip);
            }
            break;
        }
    }
    settings.mip = text::Sanitize(mip);
}

void LoadSettings(const std::string& folder, PlayerSettings& settings) {
    std::ifstream file(folder + "settings.txt", std::ios::in | std::ios::binary);
    if (!file) {
        return;
    }
    ParseSettings(file, settings);
}

}  // namespace velvica::config
