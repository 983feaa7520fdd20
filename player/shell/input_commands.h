#pragma once
// InputCommands: the operations the key and mouse tables share: acting on the selection (the
// "TV" entry, Enter, a click on the list), the channel list toggle, the click flash, the
// subtitle cycle, and the aspect, zoom and volume steps.

#include "player/shell/channel_navigation.h"
#include "player/shell/shell_context.h"

namespace velvica::player {

class InputCommands {
public:
    InputCommands(ShellContext& context, ChannelNavigation& navigation);

    // "TV" in the main menu: the television page, tuning the highlighted channel unless the
    // graph is running. Enter in a visible list: tunes the highlighted channel.
    void ActivateSelection();
    // Shows the channel list for ten seconds, or hides it.
    void ToggleChannelList();
    // The highlighted list line lights up for 300 ms.
    void FlashSelection();
    // Key S: the next subtitle stream of the tuned channel, then none, then the first again.
    void NextSubtitle();
    // Key A: Original, 4:3, 14:9, 16:9, Original.
    void StepAspect();
    // Keys X (in) and Y (out): zoom between 1.0 and 2.0 in steps of 0.05; in from 2.0
    // wraps to 1.0.
    void StepZoom(bool in);
    // Keypad plus and minus: the volume in steps of 5 between 0 and 100.
    void StepVolume(bool up);

private:
    ShellContext& context_;
    ChannelNavigation& navigation_;
};

}  // namespace velvica::player
