/*
 * Collects typed digits in the shared navigation state and turns them into a tuned channel.
 * EnterDigit restarts the timer and begins or extends the number; TuneByNumber compares the
 * collected text with the channel numbers and, on a match, moves the group, list and highlight
 * before it tunes.
 */
#include "player/shell/digit_entry.h"

#include <string>

#include "player/shell/window_messages.h"

namespace velvica::player {
namespace {

constexpr std::uint32_t kDigitEntryPeriodMs = 1000;
constexpr std::size_t kMostDigits = 3;

}  // namespace

DigitEntry::DigitEntry(ShellContext& context, ChannelNavigation& navigation)
    : context_(context), navigation_(navigation) {}

void DigitEntry::EnterDigit(char digit) {
    const std::string text(1, digit);
    NavigationState& nav = context_.state.navigation;
    context_.window.SetTimer(kTimerDigits, kDigitEntryPeriodMs);
    if (nav.digitEntryActive) {
        const std::size_t shown =
            context_.state.WithDisplay([](DisplayState& d) { return d.numberText.size(); });
        // Past three digits the digit is ignored; the timer was restarted all the same.
        if (shown < kMostDigits) {
            context_.state.SetNumberText(text, true);
            nav.typedDigits += text;
        }
    } else {
        // The first digit replaces the number on screen and later ones are appended: 1, 2, 3 show
        // "1", "12", "123".
        context_.state.SetNumberText(text, false);
        nav.typedDigits = text;
        nav.digitEntryActive = true;
    }
}

void DigitEntry::TuneByNumber() {
    NavigationState& nav = context_.state.navigation;
    const auto& channels = context_.playback.Channels();
    for (std::size_t i = 0; i < channels.size(); ++i) {
        // Exact comparison: "05" is not "5".
        if (channels[i].number != nav.typedDigits) {
            continue;
        }
        // The group comes first because RebuildGroupMembers reads it, then the position, which
        // RefreshListView reads. Of channels with equal numbers, the first is tuned.
        nav.currentGroup = 0;
        navigation_.RebuildGroupMembers();
        // In group "All" a channel's position is its index.
        nav.currentPosition = static_cast<std::uint32_t>(i);
        navigation_.RefreshListView();
        navigation_.Tune(static_cast<std::uint32_t>(i));
        return;
    }
}

}  // namespace velvica::player
