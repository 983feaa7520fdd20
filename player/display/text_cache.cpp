/*
 * Keeps rendered lines of text as textures in a fixed set of entries, so a repeated line costs a
 * lookup instead of a new rendering. Get returns a match or replaces an entry, using a counter
 * raised on each call as its measure of age.
 */
#include "player/display/text_cache.h"

namespace velvica::player::display {
namespace {

std::uint64_t Hash(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

// A string_view need not end in a zero byte, which SDL_ttf requires. The pointer holds only until
// the next call.
const char* TextCache::Terminated(std::string_view text) {
    scratch_.assign(text.data(), text.size());
    return scratch_.c_str();
}

std::int32_t TextCache::Measure(std::string_view text) {
    if (text.empty() || font_ == nullptr) {
        return 0;
    }
    int w = 0;
    int h = 0;
    if (TTF_SizeUTF8(font_, Terminated(text), &w, &h) != 0) {
        return 0;
    }
    return w;
}

TextCache::Line TextCache::Get(std::string_view text) {
    ++clock_;
    const std::uint64_t hash = Hash(text);
    // A free entry takes the new line, else the one shown longest ago.
    Entry* victim = nullptr;
    for (Entry& entry : entries_) {
        // The hash rejects most entries cheaply; comparing the text rules out collisions.
        if (entry.used && entry.hash == hash && entry.text == text) {
            entry.lastUse = clock_;
            return Line{entry.texture.get(), entry.width, entry.height};
        }
        const bool better = victim == nullptr || (victim->used && !entry.used) ||
                            (victim->used && entry.used && entry.lastUse < victim->lastUse);
        if (better) {
            victim = &entry;
        }
    }
    Entry& entry = *victim;
    // Destroys the old line's texture, so a Line returned earlier for this entry must no longer be
    // used.
    entry.texture.reset();
    entry.text.assign(text.data(), text.size());
    entry.hash = hash;
    entry.lastUse = clock_;
    // Set before rendering: a failed line is remembered with a null texture and zero size, and is
    // not tried again while it stays cached.
    entry.used = true;
    entry.width = 0;
    entry.height = 0;
    ++rendered_;
    if (font_ != nullptr) {
        SurfacePtr surface(
            TTF_RenderUTF8_Blended(font_, Terminated(text), SDL_Color{255, 255, 255, 255}));
        if (surface) {
            entry.texture.reset(SDL_CreateTextureFromSurface(device_.Renderer(), surface.get()));
            if (entry.texture) {
                SDL_SetTextureBlendMode(entry.texture.get(), SDL_BLENDMODE_BLEND);
                entry.width = surface->w;
                entry.height = surface->h;
            }
        }
    }
    return Line{entry.texture.get(), entry.width, entry.height};
}

}  // namespace velvica::player::display
