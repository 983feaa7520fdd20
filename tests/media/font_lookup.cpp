/*
 * Asks fontconfig for the regular, upright face of a family and returns its file only if the
 * answer really belongs to that family. The request is built as a pattern, widened by the
 * configuration's rules, matched, and the winner's name is compared with the one asked for. Each
 * failure along the way gives an empty result, not an exception.
 */
#include "tests/media/font_lookup.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace velvica::test {
namespace {

struct FcDeleter {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using FcConfigPtr = std::unique_ptr<FcConfig, FcDeleter>;
using FcPatternPtr = std::unique_ptr<FcPattern, FcDeleter>;

}  // namespace

std::optional<FoundFont> FindFontFamily(const std::string& family) {
    FcConfigPtr config(FcInitLoadConfigAndFonts());
    if (!config) {
        return std::nullopt;
    }
    FcPatternPtr pattern(FcPatternCreate());
    if (!pattern) {
        return std::nullopt;
    }
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    // FcFontMatch expects both substitutions to have been applied to the pattern first, the
    // configuration's rules and then the defaults.
    FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());

    FcResult result = FcResultNoMatch;
    FcPatternPtr match(FcFontMatch(config.get(), pattern.get(), &result));
    if (!match || result != FcResultMatch) {
        return std::nullopt;
    }
    // Both strings belong to the match pattern, so they are copied into FoundFont before it is
    // destroyed.
    FcChar8* matched_family = nullptr;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match.get(), FC_FAMILY, 0, &matched_family) != FcResultMatch ||
        FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
        return std::nullopt;
    }
    std::string matched(reinterpret_cast<const char*>(matched_family));
    // Ignores case, so "dejavu sans" finds "DejaVu Sans". Only the match's first family name is
    // compared.
    if (FcStrCmpIgnoreCase(matched_family, reinterpret_cast<const FcChar8*>(family.c_str())) != 0) {
        return std::nullopt;
    }
    return FoundFont{matched, reinterpret_cast<const char*>(file)};
}

}  // namespace velvica::test
