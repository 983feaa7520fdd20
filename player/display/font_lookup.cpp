/*
 * Asks fontconfig for the file that best fits a family, weight and slant. Both public functions go
 * through Match, which builds a pattern, lets fontconfig complete and match it, and reads the
 * properties of the face found. A named lookup rejects an answer from another family, while the
 * generic lookup accepts it.
 */
#include "player/display/font_lookup.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <mutex>

namespace velvica::player::display {
namespace {

// Frees the request and the match on every return path of Match.
struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

bool InitFontconfig() {
    static std::once_flag once;
    static bool ready = false;
    // Concurrent first callers wait here until FcInit has finished. A failure is remembered and
    // not retried.
    std::call_once(once, [] { ready = FcInit() == FcTrue; });
    return ready;
}

// Best match for a pattern; checks the family when `family` is given.
std::optional<FoundFace> Match(const char* family, bool bold, bool italic, bool checkFamily) {
    if (!InitFontconfig()) {
        return std::nullopt;
    }
    PatternPtr pattern(FcPatternCreate());
    if (!pattern) {
        return std::nullopt;
    }
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    // FcFontMatch expects both substitutions beforehand: the first applies the configured rules,
    // the second fills in properties still unset.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());

    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match || result != FcResultMatch) {
        return std::nullopt;
    }
    if (checkFamily) {
        // A face may carry several family names ("DejaVu Sans", "DejaVu Sans Condensed").
        bool same = false;
        FcChar8* name = nullptr;
        for (int i = 0; FcPatternGetString(match.get(), FC_FAMILY, i, &name) == FcResultMatch;
             ++i) {
            if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0) {
                same = true;
                break;
            }
        }
        if (!same) {
            return std::nullopt;
        }
    }
    // The pointer refers to memory owned by `match`, so the path is copied into FoundFace before
    // that pattern is destroyed.
    FcChar8* file = nullptr;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
        return std::nullopt;
    }
    // These defaults stand when the face does not state a weight or slant.
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match.get(), FC_SLANT, 0, &slant);
    // Demibold already counts as bold, and oblique as italic, so neither gets synthesized on top.
    return FoundFace{reinterpret_cast<const char*>(file), weight >= FC_WEIGHT_DEMIBOLD,
                     slant != FC_SLANT_ROMAN};
}

}  // namespace

std::optional<FoundFace> FindFontFace(const FontQuery& query) {
    return Match(query.family.c_str(), query.bold, query.italic, true);
}

std::optional<FoundFace> FindAnySansFace(bool bold, bool italic) {
    return Match("sans-serif", bold, italic, false);
}

}  // namespace velvica::player::display
