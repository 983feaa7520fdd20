#pragma once
// ChannelNavigation: the members of the current group, the highlighted member, the ten lines
// of the channel list panel, and tuning. Moving the highlight in a visible list never tunes;
// ChannelUp and ChannelDown tune 300 ms after the last press (timer 9); Tune and
// TuneHighlighted tune at once. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "player/config/channel_record.h"
#include "player/shell/shell_context.h"

namespace velvica::player {

class ChannelNavigation {
public:
    // `groups` is the group list with "All" first (an empty list is taken as just "All").
    ChannelNavigation(ShellContext& context, std::vector<std::string> groups);

    const std::vector<std::string>& Groups() const { return groups_; }

    // Rebuilds the member list for the current group: for "All" every channel as (i, i),
    // otherwise the channels whose group is exactly the group's name, counted from 0.
    void RebuildGroupMembers();
    // Fills the ten list lines, the highlighted line and the list title. Nothing changes
    // when the group has no members.
    void RefreshListView();
    // Move the highlight by one member with wrap-around; no tuning.
    void NextMember();
    void PreviousMember();
    // Move to the next or previous group with wrap-around, highlight its first member.
    void NextGroup();
    void PreviousGroup();
    // Move the highlight by one member with wrap-around (Up: the next member), show its
    // number, group and name, and (re)start the 300 ms deferred tuning.
    void ChannelUp();
    void ChannelDown();
    // Tunes channel `channel` of the channel list now (an index past the end tunes channel
    // 0; an empty list does nothing). Takes the control lock.
    void Tune(std::uint32_t channel);
    // Tunes the highlighted member's channel, if the group has members.
    void TuneHighlighted();

private:
    // The channel record of the highlighted member, or null.
    const config::ChannelRecord* HighlightedRecord();
    void MoveHighlight(bool forward);
    void StepAndDeferTuning(bool forward);

    ShellContext& context_;
    std::vector<std::string> groups_;
};

}  // namespace velvica::player
