/*
 * Runs the real player against a real stream sender on a private X server, and lets a test press
 * keys and look at the window. The line-up has to exist before a session is made, which is the
 * work of MakeLineup. The constructor starts the processes in the order they depend on each other,
 * and the destructor ends them so that the player goes first and the X server last. Key presses
 * and screenshots both look the window up again through Window(), and Capture() keeps its latest
 * picture so that Diagnostics() can save it after a failure.
 */
#include "tests/demo/demo_session.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velvica::testing {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so failure messages can be built even when a
// log was never written.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The last `length` bytes, or the whole text when it is shorter: 5000 bytes with a length of 3000
// start at offset 2000, possibly in the middle of a line.
std::string Tail(const std::string& text, std::size_t length) {
    return text.substr(text.size() > length ? text.size() - length : 0);
}

}  // namespace

void WritePpm(const Screenshot& shot, const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    // In a P6 file a single whitespace byte separates the maximum value from the pixels, so
    // nothing may be written between this header and the RGB bytes.
    out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(shot.rgb.data()),
              static_cast<std::streamsize>(shot.rgb.size()));
}

std::string MakeLineup(const DemoFolders& folders, bool small, std::chrono::seconds timeout) {
    // The script's log goes into the scratch folder, so the folder has to be there before the
    // child starts.
    fs::create_directories(folders.scratch);
    const fs::path log = folders.scratch / "make-demo.log";
    ChildOptions options;
    options.argv = {(folders.source / "scripts/make-demo").string()};
    if (small)
        options.argv.push_back("--small");
    options.argv.insert(options.argv.end(),
                        {"--out", folders.lineup.string(), "--build", folders.build.string()});
    options.outputFile = log.string();
    ChildProcess maker(options);
    const std::optional<int> status = maker.WaitExit(timeout);
    if (!status) {
        // Stopped before the log is read, so that the script does not go on working on the line-up
        // after the failure is reported.
        maker.Stop(std::chrono::seconds(5));
        return "scripts/make-demo did not finish within " + std::to_string(timeout.count()) +
               " s:\n" + Tail(ReadFile(log), 3000);
    }
    // This is a wait status, not a bare exit code: it is zero only for a normal exit with code 0,
    // and DescribeWaitStatus puts the other cases into words.
    if (*status != 0)
        return "scripts/make-demo failed (" + DescribeWaitStatus(*status) + "):\n" +
               Tail(ReadFile(log), 3000);
    return {};
}

DemoSession::DemoSession(const DemoFolders& folders, int width, int height) : folders_(folders) {
    fs::create_directories(folders_.scratch / "config");
    const fs::path bin = folders_.build / "bin";

    // First, because the X client and the player's environment both need its display name.
    xServer_ = std::make_unique<PrivateXServer>(width, height);

    // The head-end, as scripts/play starts it.
    ChildOptions streamer;
    streamer.argv = {(bin / "velvica-stream").string(),
                     "--interface",
                     "127.0.0.1",
                     "--ttl",
                     "0",
                     "--playlist",
                     (folders_.lineup / "channels.m3u").string()};
    streamer.outputFile = (folders_.scratch / "velvica-stream.log").string();
    streamer_ = std::make_unique<ChildProcess>(streamer);
    // The wait doubles as a start check: a status within 300 ms means that the streamer has
    // already ended, none means that it still runs. When this throws, the destructor does not run,
    // but the members built so far are still destroyed.
    if (streamer_->WaitExit(std::chrono::milliseconds(300)))
        throw std::runtime_error("velvica-stream ended at once (" +
                                 DescribeWaitStatus(*streamer_->Status()) + "):\n" +
                                 ReadFile(streamer.outputFile));

    x_ = std::make_unique<XClient>(xServer_->Display());
    // Away from the window, so that no hover changes the menu entry.
    x_->MovePointer(width - 4, height - 4);

    // The player on the demo's own configuration; an empty configuration home of its own, so
    // that nothing of the user's takes part.
    ChildOptions player;
    player.argv = {(bin / "velvica").string(), "--config", folders_.lineup.string()};
    player.environment = {"DISPLAY=" + xServer_->Display(),
                          "XDG_CONFIG_HOME=" + (folders_.scratch / "config").string(),
                          "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "VELVICA_DEBUG=1",
                          // SDL's software renderer presenting straight to the window: the
                          // pixels stay readable, and it costs the least on a loaded machine.
                          "SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0"};
    // Together with the x11 driver above, this keeps the player off the Wayland desktop of whoever
    // runs the test.
    player.unset = {"WAYLAND_DISPLAY"};
    player.outputFile = (folders_.scratch / "velvica.log").string();
    // Standard error goes through a pipe to output_, where Diagnostics() can read it while the
    // player runs; the destructor adds it to velvica.log.
    player.pipeStderr = true;
    player_ = std::make_unique<ChildProcess>(player);
    output_ = std::make_unique<StampedOutput>(player_->StderrFd());
}

DemoSession::~DemoSession() {
    player_.reset();
    if (output_) {
        // Appends, because the player's outputFile is this same log and truncating it would lose
        // what is there.
        std::ofstream(folders_.scratch / "velvica.log", std::ios::app) << output_->Text();
        output_.reset();
    }
    // The client closes before its server ends, since Xlib by default exits the whole process when
    // its connection breaks.
    x_.reset();
    if (streamer_)
        streamer_->Stop(std::chrono::seconds(5));
    streamer_.reset();
    xServer_.reset();
}

std::optional<XWindowId> DemoSession::Window() {
    constexpr auto kWindowTimeout = std::chrono::seconds(30);
    // The first call searches by title, later ones start from the known id. A failed lookup
    // empties window_, so the next call searches afresh. Press() and Capture() come through here
    // and can therefore block for up to 30 s.
    window_ = window_ ? x_->Refresh(*window_, "Velvica", kWindowTimeout)
                      : x_->WaitForWindow("Velvica", kWindowTimeout);
    return window_;
}

bool DemoSession::Press(const std::string& keysymName) {
    const std::optional<XWindowId> window = Window();
    if (!window)
        return false;
    // XTEST keys go to whichever window has the focus, and no window manager runs on this server
    // to give it to the player.
    x_->Focus(*window);
    return x_->PressKey(keysymName);
}

std::optional<Screenshot> DemoSession::Capture() {
    const std::optional<XWindowId> window = Window();
    std::optional<Screenshot> shot;
    if (window)
        shot = x_->Capture(*window);
    // A failed capture leaves the earlier picture in place for Diagnostics().
    if (shot)
        last_ = shot;
    return shot;
}

std::optional<Screenshot> DemoSession::WaitForScreen(
    const std::function<bool(const Screenshot&, const Screenshot&)>& condition,
    std::chrono::milliseconds timeout, std::chrono::milliseconds interval) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<Screenshot> previous;
    // The condition needs two screenshots, so the first one never satisfies it, even if the
    // condition looks at the current one alone. A failed capture keeps the previous picture for
    // the next comparison. The deadline is checked after the capture, so one attempt is made even
    // with a timeout of zero, and a slow window lookup can overrun it.
    while (player_->Running()) {
        std::optional<Screenshot> current = Capture();
        if (current) {
            if (previous && condition(*previous, *current))
                return current;
            previous = std::move(current);
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(interval);
    }
    return std::nullopt;
}

std::string DemoSession::Diagnostics() {
    std::ostringstream text;
    if (!player_->Running())
        text << "velvica ended: " << DescribeWaitStatus(player_->Status().value_or(0)) << "\n";
    if (!streamer_->Running())
        text << "velvica-stream ended: " << DescribeWaitStatus(streamer_->Status().value_or(0))
             << "\n"
             << Tail(ReadFile(folders_.scratch / "velvica-stream.log"), 1500) << "\n";
    if (last_) {
        const fs::path shot = folders_.scratch / "last.ppm";
        WritePpm(*last_, shot);
        text << "last screenshot: " << shot << "\n";
    }
    // Taken from output_ and not from the log file, which receives the piped text only when the
    // session is destroyed.
    text << "velvica's output (last part; all in " << folders_.scratch / "velvica.log"
         << "):\n"
         << Tail(output_->Text(), 3000);
    return text.str();
}

}  // namespace velvica::testing
