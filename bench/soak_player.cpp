/*
 * Runs the real player as a child process and drives it through its X window, judging progress
 * from text on its stderr. Start() has to come first, since it creates the folder, the process,
 * the output reader and the window id that the other methods work on. Press(), Capture() and
 * Close() share window_ and overwrite it with a fresh lookup before use, so after a failed lookup
 * Press() and Capture() give up at once, while Close() still waits for the exit. TrimHeap() stands
 * apart and needs no SoakPlayer.
 */
#include "bench/soak_player.h"

#include <stdlib.h>
#include <unistd.h>

#include <system_error>
#include <utility>

namespace velvica::bench {

using std::chrono::seconds;
using testing::StampedOutput;

bool TrimHeap(pid_t pid) {
    if (::access("/usr/bin/gdb", X_OK) != 0)
        return false;
    testing::ChildOptions child;
    child.argv = {"/usr/bin/gdb", "-p",  std::to_string(pid),        "-batch",
                  "-nx",          "-ex", "call (int) malloc_trim(0)"};
    testing::ChildProcess gdb(child);
    const std::optional<int> status = gdb.WaitExit(seconds(60));
    // An empty status means gdb did not finish within 60 s; it is stopped here and the result is
    // false.
    if (!status)
        gdb.Stop(seconds(2));
    return status && *status == 0;
}

SoakPlayer::SoakPlayer(std::string programFolder, std::string display, testing::XClient& x,
                       std::vector<testing::PlayerChannel> channels)
    : programFolder_(std::move(programFolder)),
      display_(std::move(display)),
      x_(x),
      channels_(std::move(channels)) {}

SoakPlayer::~SoakPlayer() {
    if (process_ && process_->Running())
        process_->Stop(seconds(3));
    // The reader works on a descriptor taken from process_, so it goes before process_ does.
    output_.reset();  // the pipe has ended with the player
    process_.reset();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool SoakPlayer::Start() {
    char folderTemplate[] = "/tmp/velvica-soak-XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr) {
        problem_ = "cannot create a temporary folder";
        return false;
    }
    folder_ = folderTemplate;
    testing::WritePlayerConfig((folder_ / "config").string(),
                               {"mip=127.0.0.1", "recfolder=" + folder_.string() + "/"}, channels_);
    testing::PlayerStart start;
    start.programFolder = programFolder_;
    start.display = display_;
    start.configHome = (folder_ / "config").string();
    start.environment = {"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0"};
    process_ = testing::StartPlayer(start);
    output_ = std::make_unique<StampedOutput>(process_->StderrFd());

    window_ = x_.WaitForWindow("Velvica", seconds(30));
    if (!window_) {
        problem_ = "the player's window did not open";
        return false;
    }
    // Enter on "TV" (again when a replaced window swallowed it).
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Taken before the key is sent, so a line printed before WaitFor() begins is still found.
        // Three tries of 15 s make at most 45 s of waiting, besides the window lookups.
        const std::size_t mark = Mark();
        if (!Press("Return"))
            break;
        if (WaitFor(kFirstPictureLine, mark, seconds(15)))
            return true;
    }
    problem_ = "the player did not play channel 1 after Enter";
    return false;
}

std::optional<StampedOutput::Match> SoakPlayer::WaitFor(const char* text, std::size_t mark,
                                                        std::chrono::milliseconds timeout) const {
    if (!output_)
        return std::nullopt;
    return output_->WaitFor(text, mark, timeout);
}

bool SoakPlayer::Press(const std::string& key) {
    if (!window_)
        return false;
    window_ = x_.Refresh(*window_, "Velvica", seconds(10));
    if (!window_)
        return false;
    x_.Focus(*window_);
    return x_.PressKey(key);
}

std::optional<testing::Screenshot> SoakPlayer::Capture() {
    if (!window_)
        return std::nullopt;
    window_ = x_.Refresh(*window_, "Velvica", seconds(10));
    if (!window_)
        return std::nullopt;
    return x_.Capture(*window_);
}

std::optional<int> SoakPlayer::Close(std::chrono::milliseconds timeout) {
    if (!process_)
        return std::nullopt;
    if (window_)
        window_ = x_.Refresh(*window_, "Velvica", seconds(10));
    if (window_)
        x_.RequestClose(*window_);
    // Reached even without a window to close. After a timeout the process is stopped but the empty
    // status is returned, so a caller can tell a forced end from an exit.
    std::optional<int> status = process_->WaitExit(timeout);
    if (!status)
        process_->Stop(seconds(3));
    return status;
}

}  // namespace velvica::bench
