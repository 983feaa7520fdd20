#pragma once
// ShellTimers: what happens when a window timer fires. Timers 1 (labels) and 2 (clock) keep
// running; the others are one-shot and stop themselves.

#include <cstdint>

#include "player/shell/channel_navigation.h"
#include "player/shell/digit_entry.h"
#include "player/shell/recording_control.h"
#include "player/shell/shell_context.h"

namespace velvica::player {

class ShellTimers {
public:
    ShellTimers(ShellContext& context, ChannelNavigation& navigation, DigitEntry& digits,
                RecordingControl& recording);

    // The timer procedure for timer `id`; unknown identifiers do nothing.
    void OnTimer(std::uint32_t id);
    // Timer 2: the local time as "%H:%M" into the clock text.
    void UpdateClock();

private:
    ShellContext& context_;
    ChannelNavigation& navigation_;
    DigitEntry& digits_;
    RecordingControl& recording_;
};

}  // namespace velvica::player
