/*
 * Each accessor hands a short lambda to WithDisplay, which holds the display lock while the lambda
 * runs and passes its result back by value, so no reference into the guarded state leaves a call.
 * Fields that belong together are stored in one lambda, and the drawing code sees either all of
 * the change or none of it. UploadSubtitlePicture is the exception to the single lock: it takes
 * the lock twice, with the slow copy in between.
 */
#include "player/shell/player_state.h"

namespace velvica::player {

void PlayerState::SetScreen(std::int32_t screen) {
    WithDisplay([&](DisplayState& d) { d.screen = screen; });
}

std::int32_t PlayerState::GetScreen() {
    return WithDisplay([](DisplayState& d) { return d.screen; });
}

void PlayerState::SetMenuItem(std::int32_t item) {
    WithDisplay([&](DisplayState& d) { d.menuItem = item; });
}

std::int32_t PlayerState::GetMenuItem() {
    return WithDisplay([](DisplayState& d) { return d.menuItem; });
}

void PlayerState::SetPresenterActive(bool active) {
    WithDisplay([&](DisplayState& d) { d.presenterActive = active; });
}

void PlayerState::SetChannelListVisible(bool visible) {
    WithDisplay([&](DisplayState& d) { d.channelListVisible = visible; });
}

bool PlayerState::IsChannelListVisible() {
    return WithDisplay([](DisplayState& d) { return d.channelListVisible; });
}

void PlayerState::SetInfoVisible(bool visible) {
    WithDisplay([&](DisplayState& d) { d.infoVisible = visible; });
}

bool PlayerState::IsInfoVisible() {
    return WithDisplay([](DisplayState& d) { return d.infoVisible; });
}

void PlayerState::ShowVolume() {
    const std::int32_t shown = volume;  // main-thread value, read before the lock
    // Number and visibility change in one step, so a frame cannot show the label with the previous
    // volume.
    WithDisplay([&](DisplayState& d) {
        d.volumeShown = shown;
        d.volumeVisible = true;
    });
}

void PlayerState::SetAspect(float width, float height, bool forced) {
    WithDisplay([&](DisplayState& d) {
        d.aspectWidth = width;
        d.aspectHeight = height;
        d.aspectForced = forced;
    });
}

void PlayerState::SetAspectLabelVisible(bool visible) {
    WithDisplay([&](DisplayState& d) { d.aspectLabelVisible = visible; });
}

void PlayerState::SetZoomLabelVisible(bool visible) {
    WithDisplay([&](DisplayState& d) { d.zoomLabelVisible = visible; });
}

float PlayerState::GetZoom() {
    return WithDisplay([](DisplayState& d) { return d.zoom; });
}

void PlayerState::SetZoom(float factor, std::string text) {
    WithDisplay([&](DisplayState& d) {
        d.zoom = factor;
        // The text arrives by value and is moved, so no string is copied while the lock is held.
        d.zoomText = std::move(text);
    });
}

void PlayerState::AdjustSubtitleOffset(float delta) {
    WithDisplay([&](DisplayState& d) { d.subtitleOffset += delta; });
}

void PlayerState::AdjustSubtitleScale(float delta) {
    WithDisplay([&](DisplayState& d) {
        d.subtitleScale += delta;
        // A negative scale is cut to zero: 0.1 with a delta of -0.25 would give -0.15 and is
        // stored as 0, so the next positive delta counts from 0. There is no upper bound.
        if (d.subtitleScale < 0.0f) {
            d.subtitleScale = 0.0f;
        }
    });
}

void PlayerState::AdjustPictureOffset(float delta) {
    WithDisplay([&](DisplayState& d) { d.pictureOffset += delta; });
}

void PlayerState::SetNumberText(const std::string& text, bool append) {
    WithDisplay([&](DisplayState& d) {
        // Appending "2" to "1" shows "12"; without append the "2" replaces the "1".
        if (append) {
            d.numberText += text;
        } else {
            d.numberText = text;
        }
    });
}

void PlayerState::SetChannelTexts(std::string group, std::string name) {
    WithDisplay([&](DisplayState& d) {
        d.groupText = std::move(group);
        d.nameText = std::move(name);
    });
}

void PlayerState::SetStreamTexts(const std::array<std::string, kStreamTextCount>& texts) {
    WithDisplay([&](DisplayState& d) {
        for (std::size_t i = 0; i < kStreamTextCount; ++i) {
            // An empty string is not the keep marker: it is stored and clears the slot.
            if (texts[i] != "NULL") {
                d.streamTexts[i] = texts[i];
            }
        }
    });
}

void PlayerState::SetListRow(std::size_t row, std::string numberLine, std::string nameLine) {
    // Valid rows are 0 to 9. The index is unsigned, so a negative number converted by a caller
    // becomes huge and is dropped here too.
    if (row >= kListRows) {
        return;
    }
    WithDisplay([&](DisplayState& d) {
        d.listRowNumbers[row] = std::move(numberLine);
        d.listRowNames[row] = std::move(nameLine);
    });
}

Rect PlayerState::GetChannelListRect() {
    return WithDisplay([](DisplayState& d) { return d.channelListRect; });
}

void PlayerState::GetMenuItemRect(std::int32_t item, Rect& rect) {
    // The test comes before the cast because -1 would turn into a huge index into a two-element
    // array.
    if (item != 0 && item != 1) {
        return;
    }
    WithDisplay([&](DisplayState& d) { rect = d.menuItemRects[static_cast<std::size_t>(item)]; });
}

void PlayerState::SetSubtitleSink(SubtitlePictureSink* sink) {
    // The subtitle thread reads this pointer under the same lock. It goes on using its copy after
    // releasing the lock, so a sink has to outlive an upload that has picked it up.
    WithDisplay([&](DisplayState&) { subtitleSink_ = sink; });
}

void PlayerState::UploadSubtitlePicture(const std::uint8_t* pixels, bool show) {
    SubtitlePictureSink* sink = WithDisplay([this](DisplayState&) { return subtitleSink_; });
    // The staging copy is the slow part and runs without the lock; only the hand-over to the
    // mixer's texture is serialised with drawing.
    const bool staged = show && pixels != nullptr && sink != nullptr && sink->StagePicture(pixels);
    WithDisplay([&](DisplayState& d) {
        // Nothing is committed when hiding, without pixels or a sink, or when staging returned
        // false. Visibility follows `show` regardless, so showing with null pixels keeps the
        // texture as it was.
        if (staged) {
            sink->CommitPicture();
        }
        d.subtitleVisible = show;
    });
}

}  // namespace velvica::player
