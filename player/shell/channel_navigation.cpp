/*
 * Keeps the member list, the highlight and the visible list rows in step, and turns a highlighted
 * member into a tuned channel. The group, position and members live in the shared navigation
 * state, which digit entry changes too. A group change rebuilds the members before the rows are
 * filled, while a highlight move only fills the rows again. RebuildGroupMembers has to run before
 * the highlight can move, because the moves return at once when there are no members. Tuning ends
 * in Tune, which hands the address and port to the playback control.
 */
#include "player/shell/channel_navigation.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/sync/waitable.h"
#include "player/shell/decimal_text.h"
#include "player/shell/window_messages.h"

namespace velvica::player {
namespace {

constexpr std::uint32_t kTunePeriodMs = 300;
constexpr std::uint32_t kInfoAfterTuneMs = 6000;
constexpr std::uint32_t kSwitchWaitMs = 1000;
// Long enough after a tune that the old channel is gone and a run of zaps has settled.
constexpr std::uint32_t kReleaseMemoryAfterTuneMs = 5000;
// The row count as a signed number, so that subtracting it in RefreshListView can give a negative
// result instead of wrapping.
constexpr std::int64_t kListLines = static_cast<std::int64_t>(kListRows);

}  // namespace

ChannelNavigation::ChannelNavigation(ShellContext& context, std::vector<std::string> groups)
    : context_(context), groups_(std::move(groups)) {
    // From here on groups_ has at least one entry, which PreviousGroup relies on when it computes
    // size() - 1.
    if (groups_.empty()) {
        groups_.emplace_back("All");
    }
}

// currentPosition is left alone, so the caller has to set one that fits the new list. A group
// number past the end of groups_ gives an empty list.
void ChannelNavigation::RebuildGroupMembers() {
    NavigationState& nav = context_.state.navigation;
    nav.groupMembers.clear();
    const auto& channels = context_.playback.Channels();
    const std::uint16_t group = nav.currentGroup;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const auto channel = static_cast<std::int32_t>(i);
        if (group == 0) {
            nav.groupMembers.push_back({channel, channel});
        } else if (group < groups_.size() && channels[i].group == groups_[group]) {
            // The first number counts members, the second is the index in the channel list: if
            // channels 2 and 7 match, the pairs are (0, 2) and (1, 7).
            nav.groupMembers.push_back(
                {static_cast<std::int32_t>(nav.groupMembers.size()), channel});
        }
    }
}

void ChannelNavigation::RefreshListView() {
    NavigationState& nav = context_.state.navigation;
    // Signed, because n - 5 below would wrap to a huge value for a short unsigned count.
    const auto n = static_cast<std::int64_t>(nav.groupMembers.size());
    if (n == 0) {
        return;
    }
    const auto p = static_cast<std::int64_t>(nav.currentPosition);
    std::int64_t first = 0;
    std::int64_t highlight = 0;
    // With 20 members and ten rows, position 3 gives first 0 and highlight 3, position 12 gives
    // first 7 and highlight 5, and position 17 gives first 10 and highlight 7. Each time first +
    // highlight is the position again.
    if (p <= 4) {
        first = 0;
        highlight = p;
    } else if (p > n - 5) {
        // The last five members: the list stops scrolling and the highlight moves down.
        first = n - kListLines;
        highlight = std::min(n, kListLines) - n + p;
    } else {
        first = p - 5;
        highlight = 5;
    }

    const auto& channels = context_.playback.Channels();
    for (std::size_t line = 0; line < kListRows; ++line) {
        const std::int64_t m = first + static_cast<std::int64_t>(line);
        const config::ChannelRecord* record = nullptr;
        if (m >= 0 && m < n) {
            const auto channel =
                static_cast<std::size_t>(nav.groupMembers[static_cast<std::size_t>(m)].channel);
            // Members hold indexes taken when the list was built, so each is checked against the
            // channel list as it is now.
            if (channel < channels.size()) {
                record = &channels[channel];
            }
        }
        if (record != nullptr) {
            context_.state.SetListRow(line, record->number + "\n", record->name + "\n");
        } else {
            // Rows without a record are cleared, or the text of an earlier, longer list would stay
            // in them.
            context_.state.SetListRow(line, "", "");
        }
    }

    // Both branches yield a temporary string, and binding it to the const reference keeps it alive
    // until the function ends, so the lambda can capture it by reference.
    const std::string& title = nav.currentGroup < groups_.size() ? groups_[nav.currentGroup] : "";
    context_.state.WithDisplay([&](DisplayState& d) {
        d.listHighlight = static_cast<std::int32_t>(highlight);
        d.listTitle = title;
    });
}

// Callers rule out an empty list first: with n = 0 a backward move would compute n - 1 and wrap.
// With three members, forward from 2 gives 0 and backward from 0 gives 2.
void ChannelNavigation::MoveHighlight(bool forward) {
    NavigationState& nav = context_.state.navigation;
    const auto n = static_cast<std::uint32_t>(nav.groupMembers.size());
    if (forward) {
        nav.currentPosition = nav.currentPosition + 1 >= n ? 0 : nav.currentPosition + 1;
    } else {
        nav.currentPosition = nav.currentPosition == 0 ? n - 1 : nav.currentPosition - 1;
    }
}

void ChannelNavigation::NextMember() {
    if (context_.state.navigation.groupMembers.empty()) {
        return;
    }
    MoveHighlight(true);
    RefreshListView();
}

void ChannelNavigation::PreviousMember() {
    if (context_.state.navigation.groupMembers.empty()) {
        return;
    }
    MoveHighlight(false);
    RefreshListView();
}

void ChannelNavigation::NextGroup() {
    NavigationState& nav = context_.state.navigation;
    const std::size_t next = std::size_t{nav.currentGroup} + 1;
    nav.currentGroup = next >= groups_.size() ? 0 : static_cast<std::uint16_t>(next);
    // The old position belongs to the old group's members, so it is reset before the list is
    // rebuilt and shown.
    nav.currentPosition = 0;
    RebuildGroupMembers();
    RefreshListView();
}

void ChannelNavigation::PreviousGroup() {
    NavigationState& nav = context_.state.navigation;
    // With three groups, 0 goes to 2 and 2 goes to 1; a number past the end, such as 7, also goes
    // to 2.
    const std::size_t last = groups_.size() - 1;
    nav.currentGroup = nav.currentGroup == 0 || nav.currentGroup > last
                           ? static_cast<std::uint16_t>(last)
                           : static_cast<std::uint16_t>(nav.currentGroup - 1);
    nav.currentPosition = 0;
    RebuildGroupMembers();
    RefreshListView();
}

void ChannelNavigation::ChannelUp() {
    StepAndDeferTuning(true);
}

void ChannelNavigation::ChannelDown() {
    StepAndDeferTuning(false);
}

void ChannelNavigation::StepAndDeferTuning(bool forward) {
    if (context_.state.navigation.groupMembers.empty()) {
        return;
    }
    MoveHighlight(forward);
    RefreshListView();
    // The number, group and name change at once, although the channel that is playing stays until
    // the timer leads to tuning.
    if (const config::ChannelRecord* record = HighlightedRecord()) {
        context_.state.WithDisplay([&](DisplayState& d) { d.numberText = record->number; });
        context_.state.SetChannelTexts(record->group, record->name);
    }
    // Restarting the timer on every press tunes only the last of a quick run of presses.
    context_.window.SetTimer(kTimerTune, kTunePeriodMs);
}

void ChannelNavigation::Tune(std::uint32_t channel) {
    // The control lock is taken before the switch mutex; code that needs both must keep this
    // order, or two threads could each wait for the other.
    AutoLock control(context_.state.ControlLock());
    Mutex& switchMutex = context_.playback.SwitchMutex();
    // Tuning goes ahead when the switch mutex is not obtained in time.
    const bool owned = switchMutex.Wait(kSwitchWaitMs) == WAIT_OBJECT_0;

    const auto& channels = context_.playback.Channels();
    if (!channels.empty()) {
        if (channel >= channels.size()) {
            channel = 0;
        }
        const config::ChannelRecord& record = channels[channel];
        context_.state.navigation.currentChannel = channel;
        context_.state.SetZoom(1.0f, "Zoom  1");
        context_.window.SetTimer(kTimerInfo, kInfoAfterTuneMs);
        context_.state.WithDisplay([&](DisplayState& d) { d.numberText = record.number; });
        context_.state.SetChannelTexts(record.group, record.name);
        // Empty texts replace those of the previous stream, so they are not shown with the new
        // channel.
        context_.state.SetStreamTexts(std::array<std::string, kStreamTextCount>{});
        // Copies: OpenChannel may change the channel list's records.
        const std::string address = record.address;
        const auto port = static_cast<std::uint16_t>(DecimalTextToInteger(record.port));
        context_.playback.OpenChannel(address, port);
        // Set after OpenChannel returns, so the time spent opening does not count towards the five
        // seconds.
        context_.window.SetTimer(kTimerReleaseMemory, kReleaseMemoryAfterTuneMs);
    }

    // Only a thread that owns the mutex may release it, and the wait above may have timed out.
    if (owned) {
        switchMutex.Release();
    }
}

void ChannelNavigation::TuneHighlighted() {
    const NavigationState& nav = context_.state.navigation;
    if (nav.groupMembers.empty() || nav.currentPosition >= nav.groupMembers.size()) {
        return;
    }
    const auto member = static_cast<std::size_t>(nav.groupMembers[nav.currentPosition].channel);
    const auto& channels = context_.playback.Channels();
    if (member >= channels.size()) {
        return;
    }
    // The record's own index is the channel tuned; a negative one tunes channel 0.
    const std::int16_t index = channels[member].index;
    Tune(index < 0 ? 0u : static_cast<std::uint32_t>(index));
}

// The pointer leads into the channel list itself, so it is good only until that list changes; use
// it at once, as StepAndDeferTuning does.
const config::ChannelRecord* ChannelNavigation::HighlightedRecord() {
    const NavigationState& nav = context_.state.navigation;
    if (nav.currentPosition >= nav.groupMembers.size()) {
        return nullptr;
    }
    const auto channel = static_cast<std::size_t>(nav.groupMembers[nav.currentPosition].channel);
    const auto& channels = context_.playback.Channels();
    return channel < channels.size() ? &channels[channel] : nullptr;
}

}  // namespace velvica::player
