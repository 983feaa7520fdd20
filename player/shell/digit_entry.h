#pragma once
// DigitEntry: tuning by typed channel number. Each digit key (re)starts timer 4; up to three
// digits are shown in the information bar as they are typed; when the timer fires the channel
// whose number is exactly the typed text is highlighted in group "All" and tuned.

#include "player/shell/channel_navigation.h"
#include "player/shell/shell_context.h"

namespace velvica::player {

class DigitEntry {
public:
    DigitEntry(ShellContext& context, ChannelNavigation& navigation);

    // A digit key: `digit` is '0' to '9'.
    void EnterDigit(char digit);
    // The end of digit entry (timer 4): looks the typed number up and tunes it. A number that
    // no channel has leaves everything as it is, the digits on screen included.
    void TuneByNumber();

private:
    ShellContext& context_;
    ChannelNavigation& navigation_;
};

}  // namespace velvica::player
