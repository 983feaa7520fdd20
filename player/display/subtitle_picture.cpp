/*
 * Passes subtitle pictures through two equal buffers: Stage fills one, Commit swaps them, and
 * TakeCommitted hands each committed picture out once.
 */
#include "player/display/subtitle_picture.h"

#include <cstring>

namespace velvica::player::display {

// committed_ takes its size from staging_, which must therefore be declared first.
SubtitlePictureBuffers::SubtitlePictureBuffers()
    : staging_(static_cast<std::size_t>(kSubtitleRowBytes) * kSubtitleHeight),
      committed_(staging_.size()) {}

bool SubtitlePictureBuffers::Stage(const std::uint8_t* pixels) {
    if (pixels == nullptr || !accepting_.load()) {
        return false;
    }
    for (std::int32_t row = 0; row < kSubtitleHeight; ++row) {
        const std::size_t offset = static_cast<std::size_t>(row) * kSubtitleRowBytes;
        std::memcpy(staging_.data() + offset, pixels + offset, kSubtitleRowBytes);
    }
    staged_ = true;
    return true;
}

void SubtitlePictureBuffers::Commit() {
    if (!staged_) {
        return;
    }
    staging_.swap(committed_);
    staged_ = false;
    fresh_ = true;
}

const std::uint8_t* SubtitlePictureBuffers::TakeCommitted() {
    if (!fresh_) {
        return nullptr;
    }
    fresh_ = false;
    // Copy the pixels before the next Commit, which turns this buffer into the staging one.
    return committed_.data();
}

}  // namespace velvica::player::display
