#pragma once
// RecordingControl: F7 records the tuned channel through the recorder component (ITallywick),
// which joins the channel's multicast group itself and writes the stream to a file in the
// recording folder; F7 again stops it. F8 sets an automatic stop time in half-hour steps
// counted from the start (0:30 up to 6:00, then 0:30 again); timer 11 watches it. Every
// operation takes the control lock (recursive, so callers may already hold it).

#include <cstdint>

#include "platform/com/com_ptr.h"
#include "player/shell/shell_context.h"
#include "recorder/tallywick_interface.h"

namespace velvica::player {

// Creates a recorder object (CLSID_Tallywick, in-process, ITallywick); empty when it cannot.
ComPtr<ITallywick> CreateRecorder();

class RecordingControl {
public:
    explicit RecordingControl(ShellContext& context);

    // F7: stops a running recording, or starts recording the tuned channel (channel 0 when
    // nothing was tuned). Nothing happens on an empty channel list.
    void ToggleRecording();
    // F8: sets or advances the stop time of a running recording; nothing without one.
    void StepStopTimer();
    // Ends the recording: timer 11 stopped, the recorder stopped and released, the stop time
    // and the text on screen cleared.
    void StopRecording();
    // Shows the recording's name and `seconds` rounded to the nearest minute as "%H:%M".
    void ShowStopTime(std::int64_t seconds);
    // Timer 11: ends the recording once its stop time has passed, otherwise shows the time
    // left.
    void CheckStopTime();

private:
    ShellContext& context_;
};

}  // namespace velvica::player
