/*
 * Turns a requested face name, weight and slant into a font file. ResolveFace finds the table
 * entry through MapFace, queries its families in order and takes the first hit, then falls back to
 * a generic sans-serif face. Weight or slant that the face found lacks is flagged for synthesis.
 */
#include "player/display/face_mapping.h"

#include <strings.h>

namespace velvica::player::display {
namespace {

// Entry 0 doubles as the fallback for unknown names, so "Arial" has to stay first.
constexpr std::array<FaceMapping, 4> kMappings{{
    {"Arial", {"Liberation Sans", "Arimo", "DejaVu Sans"}, false},
    {"Tahoma", {"DejaVu Sans Condensed", "Liberation Sans Narrow", "DejaVu Sans"}, false},
    {"Verdana", {"DejaVu Sans", "Liberation Sans", ""}, false},
    {"Impact", {"DejaVu Sans Condensed", "Liberation Sans Narrow", "DejaVu Sans"}, true},
}};

bool SameName(std::string_view a, std::string_view b) {
    // Comparing sizes first lets one length bound both views, which need not be null-terminated.
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

const FaceMapping& MapFace(std::string_view face) {
    for (const FaceMapping& mapping : kMappings) {
        if (SameName(mapping.face, face)) {
            return mapping;
        }
    }
    return kMappings[0];
}

bool IsBoldWeight(int weight) {
    return weight >= 600;
}

std::optional<ResolvedFace> ResolveFace(std::string_view face, int weight, bool italic) {
    const FaceMapping& mapping = MapFace(face);
    const bool bold = mapping.alwaysBold || IsBoldWeight(weight);
    for (std::string_view family : mapping.families) {
        if (family.empty()) {
            continue;
        }
        const std::optional<FoundFace> found =
            FindFontFace(FontQuery{std::string(family), bold, italic});
        if (found) {
            // "Impact" at weight 400 still counts as bold, so a family with only a regular face
            // comes back with synthesizeBold set.
            return ResolvedFace{found->file, std::string(family), bold && !found->bold,
                                italic && !found->italic};
        }
    }
    const std::optional<FoundFace> any = FindAnySansFace(bold, italic);
    if (!any) {
        return std::nullopt;
    }
    return ResolvedFace{any->file, {}, bold && !any->bold, italic && !any->italic};
}

}  // namespace velvica::player::display
