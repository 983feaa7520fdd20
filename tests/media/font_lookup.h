// Finds font files through fontconfig.
#pragma once

#include <optional>
#include <string>

namespace velvica::test {

struct FoundFont {
    std::string family;
    std::string file;
};

// The file of the best match for `family`, or nothing when fontconfig's best match is a
// different family (fontconfig always answers with something; a stand-in does not count).
std::optional<FoundFont> FindFontFamily(const std::string& family);

}  // namespace velvica::test
