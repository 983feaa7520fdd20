#pragma once
// StampedOutput: reads what a child process writes to a pipe on a thread of its own and notes
// when each piece arrived (steady clock), so that a text's arrival can be timed to within the
// reading thread's wake-up. Texts are found by substring anywhere in the output, so pieces
// written without line ends are found as well.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velvica::testing {

class StampedOutput {
public:
    using Clock = std::chrono::steady_clock;

    struct Match {
        Clock::time_point arrived;  // when the match's last byte was read
        std::size_t end = 0;        // offset just after the match
    };

    // Reads `fd` (not owned) until it reports the end; optionally copies everything to
    // `echoFd` as well (-1: no copy).
    explicit StampedOutput(int fd, int echoFd = -1);
    // Waits for the end of the output (the writer must have closed its end or ended).
    ~StampedOutput();
    StampedOutput(const StampedOutput&) = delete;
    StampedOutput& operator=(const StampedOutput&) = delete;

    // The number of bytes read so far: a starting point for Find and WaitFor.
    std::size_t Size() const;
    // The first occurrence of `text` that ends after offset `from`.
    std::optional<Match> Find(std::string_view text, std::size_t from) const;
    // As Find, waiting up to `timeout` for it.
    std::optional<Match> WaitFor(std::string_view text, std::size_t from,
                                 std::chrono::milliseconds timeout) const;
    // Everything read so far.
    std::string Text() const;

    struct Line {
        Clock::time_point arrived;  // when its last byte was read
        std::string text;           // without the line feed
    };
    // The complete lines that end after offset `from`.
    std::vector<Line> Lines(std::size_t from) const;

private:
    struct Piece {
        std::size_t end;
        Clock::time_point arrived;
    };

    void Read(int fd, int echoFd);
    std::optional<Match> FindLocked(std::string_view text, std::size_t from) const;

    mutable std::mutex lock_;
    mutable std::condition_variable grown_;
    std::string text_;
    std::vector<Piece> pieces_;
    std::thread reader_;
};

}  // namespace velvica::testing
