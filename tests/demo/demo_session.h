#pragma once
// The demo as scripts/play runs it, for the demo test and the screenshot program: a line-up made
// by scripts/make-demo, velvica-stream sending its channels.m3u through loopback, an Xvfb of its
// own and `velvica --config LINEUP` on it, driven through XTEST and read back with XGetImage.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tests/player_e2e/child_process.h"
#include "tests/player_e2e/private_x_server.h"
#include "tests/player_e2e/stamped_output.h"
#include "tests/player_e2e/x_client.h"

namespace velvica::testing {

struct DemoFolders {
    std::filesystem::path source;   // the repository (holds scripts/make-demo)
    std::filesystem::path build;    // the build folder (holds bin/)
    std::filesystem::path lineup;   // where the line-up is made
    std::filesystem::path scratch;  // logs and the configuration home of this run
};

// Runs scripts/make-demo into `folders.lineup` (`small`: the reduced line-up), which makes the
// streams only when they are not there yet. Empty when it succeeded, else what went wrong.
std::string MakeLineup(const DemoFolders& folders, bool small, std::chrono::seconds timeout);

class DemoSession {
public:
    // Starts Xvfb (`width` x `height`), velvica-stream on the line-up's channel list and the
    // player on the line-up's configuration. Throws std::runtime_error when one cannot start.
    DemoSession(const DemoFolders& folders, int width, int height);
    // Stops the player, the streamer and the X server, in that order.
    ~DemoSession();
    DemoSession(const DemoSession&) = delete;
    DemoSession& operator=(const DemoSession&) = delete;

    XClient& X() { return *x_; }
    ChildProcess& Player() { return *player_; }
    ChildProcess& Streamer() { return *streamer_; }

    // The player's window ("Velvica"), found anew when SDL has replaced it.
    std::optional<XWindowId> Window();
    // Focuses the window and types the key (an X key symbol name); false when it cannot.
    bool Press(const std::string& keysymName);
    // The window's pixels now, or nothing.
    std::optional<Screenshot> Capture();
    // Takes a screenshot every `interval` until `condition(previous, current)` holds (the
    // current one is returned), the time is up or the player has ended.
    std::optional<Screenshot> WaitForScreen(
        const std::function<bool(const Screenshot&, const Screenshot&)>& condition,
        std::chrono::milliseconds timeout,
        std::chrono::milliseconds interval = std::chrono::milliseconds(150));

    // The last screenshot (saved as last.ppm in the scratch folder), whether the player and
    // the streamer still run, and the last part of their output: for failure messages.
    std::string Diagnostics();

private:
    DemoFolders folders_;
    std::unique_ptr<PrivateXServer> xServer_;
    std::unique_ptr<ChildProcess> streamer_;
    std::unique_ptr<XClient> x_;
    std::unique_ptr<ChildProcess> player_;
    std::unique_ptr<StampedOutput> output_;
    std::optional<XWindowId> window_;
    std::optional<Screenshot> last_;
};

// Writes a screenshot as a binary PPM picture.
void WritePpm(const Screenshot& shot, const std::filesystem::path& path);

}  // namespace velvica::testing
