/*
 * Acts on expired window timers: hides overlays, refreshes the clock, tunes the entered or
 * highlighted channel, checks the recording's stop time and hands back freed memory. OnTimer
 * receives the identifier and either changes the shared player state itself or calls the part that
 * does the work. Window timers repeat until killed, so a case meant to run once has to kill its
 * own timer.
 */
#include "player/shell/shell_timers.h"

#include <array>
#include <ctime>
#include <string>

#include "player/shell/window_messages.h"

namespace velvica::player {

ShellTimers::ShellTimers(ShellContext& context, ChannelNavigation& navigation, DigitEntry& digits,
                         RecordingControl& recording)
    : context_(context), navigation_(navigation), digits_(digits), recording_(recording) {}

void ShellTimers::OnTimer(std::uint32_t id) {
    PlayerState& state = context_.state;
    ShellWindow& window = context_.window;
    switch (id) {
        case kTimerLabels:
            // Left running: later expiries clear the labels again, harmlessly.
            state.WithDisplay([](DisplayState& d) {
                d.aspectLabelVisible = false;
                d.zoomLabelVisible = false;
            });
            break;
        case kTimerClock:
            UpdateClock();
            break;
        case kTimerDigits:
            // Digit entry is closed and its timer stopped before tuning, so nothing TuneByNumber
            // sets is undone here.
            state.navigation.digitEntryActive = false;
            window.KillTimer(kTimerDigits);
            digits_.TuneByNumber();
            break;
        case kTimerInfo:
            state.SetInfoVisible(false);
            window.KillTimer(kTimerInfo);
            break;
        case kTimerVolume:
            state.WithDisplay([](DisplayState& d) { d.volumeVisible = false; });
            window.KillTimer(kTimerVolume);
            break;
        case kTimerChannelList:
            state.SetChannelListVisible(false);
            window.KillTimer(kTimerChannelList);
            break;
        case kTimerSelection:
            state.WithDisplay([](DisplayState& d) { d.selectionColour = kSelectionColour; });
            window.KillTimer(kTimerSelection);
            break;
        case kTimerTune:
            navigation_.TuneHighlighted();
            window.KillTimer(kTimerTune);
            break;
        case kTimerCursor:
            // The flag changes together with the cursor, because MouseMove relies on it to show
            // the cursor again. In a window the cursor stays visible, but the timer stops all the
            // same.
            if (state.shell.cursorShown && state.shell.fullScreen) {
                window.ShowCursor(false);
                state.shell.cursorShown = false;
            }
            window.KillTimer(kTimerCursor);
            break;
        case kTimerStopCheck:
            // No KillTimer here: the check repeats with each expiry.
            recording_.CheckStopTime();
            break;
        case kTimerReleaseMemory:
            window.KillTimer(kTimerReleaseMemory);
            context_.playback.ReleaseFreedMemory();
            break;
        default:
            break;
    }
}

void ShellTimers::UpdateClock() {
    const auto now = static_cast<std::time_t>(context_.now());
    std::tm local{};
    std::array<char, 80> text{};
    std::size_t length = 0;
    // If the conversion fails, length stays 0 and the clock text becomes empty; otherwise it is
    // five characters, such as "09:05".
    if (localtime_r(&now, &local) != nullptr) {
        length = std::strftime(text.data(), text.size(), "%H:%M", &local);
    }
    context_.state.WithDisplay([&](DisplayState& d) { d.clockText.assign(text.data(), length); });
}

}  // namespace velvica::player
