#pragma once
// SoakPlayer: the real `velvica` for the soak runs, started under a given X server with a
// channel list of its own in a temporary XDG_CONFIG_HOME, SDL's software renderer and dummy
// audio, and its debug output on a pipe with arrival times. Start() plays channel 1 (Enter on
// "TV") and waits for its first picture; Press() sends a key to the window. The temporary
// folder is removed and the player ended when the object goes away.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/player_e2e/child_process.h"
#include "tests/player_e2e/player_launch.h"
#include "tests/player_e2e/stamped_output.h"
#include "tests/player_e2e/x_client.h"

namespace velvica::bench {

// The presenter's line for the first picture of each channel (the renderer and presenter are
// made anew for every channel).
inline constexpr const char* kFirstPictureLine = "CAllocator::StartPresenting";

// Makes process `pid` call malloc_trim(0), which hands the free memory of all its allocator
// arenas back to the system, through gdb (attached for a moment): a sample before and after
// tells memory still in use from free memory the allocator keeps. False when /usr/bin/gdb is
// missing or could not do it.
bool TrimHeap(pid_t pid);

class SoakPlayer {
public:
    SoakPlayer(std::string programFolder, std::string display, testing::XClient& x,
               std::vector<testing::PlayerChannel> channels);
    ~SoakPlayer();
    SoakPlayer(const SoakPlayer&) = delete;
    SoakPlayer& operator=(const SoakPlayer&) = delete;

    // Starts the player and plays channel 1; false (with the reason in Problem()) when the
    // window or the first picture did not come.
    bool Start();
    const std::string& Problem() const { return problem_; }

    pid_t Pid() const { return process_ ? process_->Pid() : -1; }
    bool Running() { return process_ && process_->Running(); }

    // A mark in the debug output, for WaitFor.
    std::size_t Mark() const { return output_ ? output_->Size() : 0; }
    // Waits for `text` in the debug output after `mark`.
    std::optional<testing::StampedOutput::Match> WaitFor(const char* text, std::size_t mark,
                                                         std::chrono::milliseconds timeout) const;

    // Sends the key (an X keysym name) to the player's window, found anew first (SDL may
    // replace it); false when the window is gone.
    bool Press(const std::string& key);
    // A screenshot of the window.
    std::optional<testing::Screenshot> Capture();

    // Closes the window and waits for the player to end; its wait status, or nothing when it
    // had to be killed.
    std::optional<int> Close(std::chrono::milliseconds timeout);

private:
    std::string programFolder_;
    std::string display_;
    testing::XClient& x_;
    std::vector<testing::PlayerChannel> channels_;
    std::filesystem::path folder_;
    std::unique_ptr<testing::ChildProcess> process_;
    std::unique_ptr<testing::StampedOutput> output_;
    std::optional<testing::XWindowId> window_;
    std::string problem_;
};

}  // namespace velvica::bench
