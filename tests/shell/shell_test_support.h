#pragma once
// Test support for the shell's logic: fakes of the three ports that record what the logic asks
// of them, a fake recorder served through CoRegisterClassObject, and a harness that builds a
// PlayerShell over them and sends it synthetic messages.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sync/mutex.h"
#include "player/config/channel_record.h"
#include "player/config/player_settings.h"
#include "player/shell/player_shell.h"
#include "player/shell/player_state.h"
#include "player/shell/shell_ports.h"
#include "player/shell/window_messages.h"

namespace velvica::player::testing {

class FakeWindow final : public ShellWindow {
public:
    void SetTimer(std::uint32_t id, std::uint32_t periodMs) override;
    void KillTimer(std::uint32_t id) override;
    Rect GetWindowRect() override { return windowRect; }
    Point ScreenToClient(Point screen) override {
        return {screen.x - clientOrigin.x, screen.y - clientOrigin.y};
    }
    void MoveWindowTo(std::int32_t x, std::int32_t y) override;
    void EnterFullScreen() override { fullScreenCalls.push_back(true); }
    void LeaveFullScreen(const Rect& rect) override {
        fullScreenCalls.push_back(false);
        restoredRect = rect;
    }
    void SetKeepAwake(bool awake) override { keepAwake = awake; }
    void ShowCursor(bool show) override { cursorCalls.push_back(show); }
    void PostQuit(int exitCode) override { quitCodes.push_back(exitCode); }

    bool Running(std::uint32_t id) const { return timers.contains(id); }
    std::optional<std::uint32_t> Period(std::uint32_t id) const;

    std::map<std::uint32_t, std::uint32_t> timers;  // running id -> period
    std::vector<std::uint32_t> killed;              // every KillTimer, in order
    Rect windowRect{100, 50, 824, 650};
    Point clientOrigin{108, 80};  // screen position of the client area's corner
    std::vector<Point> moves;
    std::vector<bool> fullScreenCalls;  // true = enter, false = leave
    Rect restoredRect{};
    std::optional<bool> keepAwake;
    std::vector<bool> cursorCalls;
    std::vector<int> quitCodes;
};

struct OpenedChannel {
    std::string address;
    std::uint16_t port = 0;
    bool operator==(const OpenedChannel&) const = default;
};

class FakePlayback final : public PlaybackControl {
public:
    HRESULT OpenChannel(const std::string& address, std::uint16_t port) override {
        opened.push_back({address, port});
        return S_OK;
    }
    void HandleGraphEvents() override { ++graphEvents; }
    HRESULT TogglePause() override {
        ++pauseToggles;
        return S_OK;
    }
    void SetVolume(int volume) override { volumes.push_back(volume); }
    void MoveSubtitles(bool up) override { subtitleMoves.push_back(up); }
    void ResizeSubtitles(bool smaller) override { subtitleResizes.push_back(smaller); }
    void SetSubtitleAspect(float aspect) override { subtitleAspects.push_back(aspect); }
    bool IsRunning() override { return running; }
    bool SetSubtitlePid(std::uint16_t pid) override {
        subtitlePids.push_back(pid);
        return true;
    }
    std::vector<config::ChannelRecord>& Channels() override { return channels; }
    Mutex& SwitchMutex() override { return switchMutex; }
    void Shutdown() override { ++shutdowns; }
    void ReleaseFreedMemory() override { ++memoryReleases; }

    std::vector<config::ChannelRecord> channels;
    std::vector<OpenedChannel> opened;
    int graphEvents = 0;
    int pauseToggles = 0;
    std::vector<int> volumes;
    std::vector<bool> subtitleMoves;
    std::vector<bool> subtitleResizes;
    std::vector<float> subtitleAspects;
    bool running = false;
    std::vector<std::uint16_t> subtitlePids;
    Mutex switchMutex{false};
    int shutdowns = 0;
    int memoryReleases = 0;
};

struct DisplayInit {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool resume = false;
    bool operator==(const DisplayInit&) const = default;
};

class FakeDisplay final : public ShellDisplay {
public:
    bool InitDisplay(std::int32_t width, std::int32_t height, bool resume) override {
        inits.push_back({width, height, resume});
        return true;
    }
    void LayoutDisplay(std::int32_t width, std::int32_t height) override {
        layouts.emplace_back(width, height);
    }
    void ReleaseDisplay() override { ++releases; }
    void RenderFrame() override { ++frames; }

    std::vector<DisplayInit> inits;
    std::vector<std::pair<std::int32_t, std::int32_t>> layouts;
    int releases = 0;
    int frames = 0;
};

// What the recorders created through CLSID_Tallywick were asked, in order, as texts:
// "SetOutputFile <path>", "SetSource <group> <port> <interface> <index>" (numbers in decimal),
// "Start", "Stop", and "Released" when an object goes away.
struct RecorderLog {
    int created = 0;
    std::vector<std::string> calls;
};

// Serves CLSID_Tallywick with fake recorders for as long as it lives.
class FakeRecorderRegistration {
public:
    FakeRecorderRegistration();
    ~FakeRecorderRegistration();
    FakeRecorderRegistration(const FakeRecorderRegistration&) = delete;
    FakeRecorderRegistration& operator=(const FakeRecorderRegistration&) = delete;

    RecorderLog& Log() { return *log_; }

private:
    std::shared_ptr<RecorderLog> log_ = std::make_shared<RecorderLog>();
    std::uint32_t cookie_ = 0;
};

// Channels numbered "1" to "count", named "Channel <n>", at 239.0.0.<n> port "5000"; `groupOf`
// gives each one's group (empty = none).
std::vector<config::ChannelRecord> MakeChannels(int count,
                                                const std::vector<std::string>& groupOf = {});

// A PlayerShell over the fakes, started with a 724 x 600 client area, local time in UTC and
// a clock the test sets.
class ShellHarness {
public:
    explicit ShellHarness(std::vector<config::ChannelRecord> channels,
                          std::vector<std::string> groups = {"All"},
                          config::PlayerSettings settings = {});

    std::intptr_t Send(std::uint32_t message, std::uintptr_t wparam = 0, std::intptr_t lparam = 0,
                       bool* handled = nullptr) {
        return shell->WindowProcedure(message, wparam, lparam, handled);
    }
    void Key(std::uint32_t key) { Send(WM_KEYDOWN, key); }
    void Keys(std::initializer_list<std::uint32_t> keys) {
        for (const std::uint32_t key : keys) {
            Key(key);
        }
    }
    void Fire(std::uint32_t timer) { Send(WM_TIMER, timer); }
    void Mouse(std::uint32_t message, std::uint32_t keyState, std::int32_t x, std::int32_t y) {
        Send(message, keyState, MakeLParam(x, y));
    }
    // The television page with the list shown or hidden.
    void ShowTelevision(bool listVisible);

    DisplayState Display() {
        return state.WithDisplay([](DisplayState& d) { return d; });
    }
    // The visible list lines' names, "" for empty lines, without the line breaks.
    std::vector<std::string> ListNames();

    std::int64_t clock = 1296505800;  // 2011-01-31 20:30:00 UTC
    config::PlayerSettings settings;
    PlayerState state;
    FakeWindow window;
    FakePlayback playback;
    FakeDisplay display;
    std::unique_ptr<PlayerShell> shell;
};

}  // namespace velvica::player::testing
