/*
 * Takes a recording from its start, through an optional stop time, to its end, with the recording
 * flag, start and stop times in ControlState as the only record of where it stands. StepStopTimer
 * sets the stop time and starts the periodic check, CheckStopTime compares it with the clock, and
 * both CheckStopTime and ToggleRecording end through StopRecording. The methods call each other
 * with the control lock already held, which works because that lock is recursive. The display lock
 * is taken only inside it, and reversing that order could deadlock.
 */
#include "player/shell/recording_control.h"

#include <arpa/inet.h>

#include <array>
#include <ctime>
#include <string>

#include "platform/com/activation.h"
#include "player/shell/decimal_text.h"
#include "player/shell/recording_path.h"
#include "player/shell/window_messages.h"

namespace velvica::player {
namespace {

constexpr std::int64_t kStopStepSeconds = 1800;
// A whole multiple of the step (21600 / 1800 = 12), so stepping lands exactly on the limit before
// it wraps.
constexpr std::int64_t kLongestStopSeconds = 6 * 3600;
// The stop time is polled, so a recording can run past it by about this long.
constexpr std::uint32_t kStopCheckPeriodMs = 5000;
constexpr std::int32_t kNoInterfaceIndex = -1;

// Dotted IPv4 text to an address in network byte order; text that is no address gives the
// conversion's no-address value (all bits set).
std::uint32_t AddressFromText(const std::string& text) {
    return static_cast<std::uint32_t>(::inet_addr(text.c_str()));
}

}  // namespace

ComPtr<ITallywick> CreateRecorder() {
    ComPtr<ITallywick> recorder;
    if (FAILED(CoCreateInstance(CLSID_Tallywick, nullptr, CLSCTX_INPROC_SERVER, &recorder))) {
        // Failure leaves an empty pointer, so callers test the pointer and need no error code.
        recorder = nullptr;
    }
    return recorder;
}

RecordingControl::RecordingControl(ShellContext& context) : context_(context) {}

void RecordingControl::ToggleRecording() {
    // Held for the whole method, so that no other thread can start or stop a recording between the
    // test of the flag and the change that follows.
    AutoLock control(context_.state.ControlLock());
    if (context_.state.WithControl([](ControlState& c) { return c.recording; })) {
        StopRecording();
        return;
    }
    const auto& channels = context_.playback.Channels();
    if (channels.empty()) {
        return;
    }

    // One clock reading serves both the file name and recordStart, so the two agree.
    const std::int64_t start = context_.now();
    const std::string timeStamp = RecordingTimeStamp(start);
    const std::string mip = context_.WithSettings([](const auto& s) { return s.mip; });
    const std::string folder = context_.WithSettings([](const auto& s) { return s.recfolder; });
    const std::uint32_t interfaceAddress = mip == "ANY" ? 0u : AddressFromText(mip);
    std::uint32_t channel = context_.state.navigation.currentChannel;
    // The remembered index may lie beyond the end of the present list. Index 0 is valid here
    // because an empty list has already returned.
    if (channel >= channels.size()) {
        channel = 0;
    }
    const config::ChannelRecord record = channels[channel];
    const std::string path = RecordingPath(folder, record.name, timeStamp);

    context_.state.WithControl([&](ControlState& c) {
        if (!c.recorder) {
            c.recorder = CreateRecorder();
        }
        if (c.recorder) {
            c.recorder->SetOutputFile(path.c_str());
            c.recorder->SetSource(AddressFromText(record.address),
                                  static_cast<std::uint32_t>(DecimalTextToInteger(record.port)),
                                  interfaceAddress, kNoInterfaceIndex);
            c.recorder->Start();
        }
        c.recordStart = start;
        c.recording = true;
        c.recordingName = record.name;
        context_.state.WithDisplay([&](DisplayState& d) {
            d.recordingTextVisible = true;
            d.recordingText = record.name;
        });
    });
}

void RecordingControl::StepStopTimer() {
    context_.state.WithControl([&](ControlState& c) {
        if (!c.recording) {
            return;
        }
        // Zero marks the first press, the only one that starts the timer; later presses just move
        // the stop time while the timer keeps running.
        if (c.recordStop == 0) {
            c.recordStop = c.recordStart + kStopStepSeconds;
            context_.window.SetTimer(kTimerStopCheck, kStopCheckPeriodMs);
        } else {
            // At the limit the stop time goes back to the start before the step is added. From
            // 5:30 (19800 seconds) a press gives 6:00 (21600), and the next gives 0:30 (1800).
            if (c.recordStop - c.recordStart >= kLongestStopSeconds) {
                c.recordStop = c.recordStart;
            }
            c.recordStop += kStopStepSeconds;
        }
        // This shows the distance from the start; the next timer check replaces it with the time
        // left.
        ShowStopTime(c.recordStop - c.recordStart);
    });
}

void RecordingControl::StopRecording() {
    context_.state.WithControl([&](ControlState& c) {
        context_.window.KillTimer(kTimerStopCheck);
        c.recording = false;
        if (c.recorder) {
            c.recorder->Stop();
            c.recorder = nullptr;
        }
        // Back to zero, or the first StepStopTimer of the next recording would take the advancing
        // branch and never start the timer.
        c.recordStop = 0;
        context_.state.WithDisplay([](DisplayState& d) {
            d.recordingTextVisible = false;
            d.recordingText.clear();
        });
    });
}

void RecordingControl::ShowStopTime(std::int64_t seconds) {
    // Rounded to the nearest minute, written as a time of day in universal time.
    const auto rounded = static_cast<std::time_t>(seconds + 30);
    std::tm parts{};
    std::array<char, 16> time{};
    std::size_t length = 0;
    // Universal time keeps the local zone's offset out of what is really a duration. With the 30
    // seconds added, 1770 becomes 1800 and reads "00:30", while 1769 becomes 1799 and reads
    // "00:29". If the conversion fails, length stays 0 and only the name and a space are shown.
    if (gmtime_r(&rounded, &parts) != nullptr) {
        length = std::strftime(time.data(), time.size(), "%H:%M", &parts);
    }
    context_.state.WithControl([&](ControlState& c) {
        const std::string text = c.recordingName + " " + std::string(time.data(), length);
        context_.state.WithDisplay([&](DisplayState& d) {
            d.recordingTextVisible = true;
            d.recordingText = text;
        });
    });
}

void RecordingControl::CheckStopTime() {
    context_.state.WithControl([&](ControlState& c) {
        const std::int64_t now = context_.now();
        // The comparison is strict: at the exact stop second the text still reads "00:00", and a
        // later check ends the recording.
        if (c.recordStop < now) {
            context_.window.KillTimer(kTimerStopCheck);
            StopRecording();
        } else {
            ShowStopTime(c.recordStop - now);
        }
    });
}

}  // namespace velvica::player
