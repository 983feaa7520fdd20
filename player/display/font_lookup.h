#pragma once

// Finds font files through fontconfig by family, weight, slant and width.

#include <optional>
#include <string>

namespace velvica::player::display {

struct FontQuery {
    std::string family;
    bool bold = false;
    bool italic = false;
};

struct FoundFace {
    std::string file;
    bool bold = false;    // the face found is bold
    bool italic = false;  // the face found is italic or oblique
};

// The face of `query.family` closest to the wanted weight and slant, or nothing when fontconfig
// only has a stand-in of another family (it always answers with something).
std::optional<FoundFace> FindFontFace(const FontQuery& query);

// Whatever fontconfig offers for the generic family "sans-serif"; nothing only when no font is
// installed at all.
std::optional<FoundFace> FindAnySansFace(bool bold, bool italic);

}  // namespace velvica::player::display
