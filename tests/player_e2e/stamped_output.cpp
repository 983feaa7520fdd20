/*
 * Collects a descriptor's output on a reading thread and lets other threads search it together
 * with arrival times. The reader appends the bytes to one growing text and records for each read
 * where it ended and when it came. A search finds an offset in the text first and then looks up
 * the read that delivered it. The text and the records are shared under one lock, and waiting
 * callers are woken after each read.
 */
#include "tests/player_e2e/stamped_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velvica::testing {

StampedOutput::StampedOutput(int fd, int echoFd) {
    // Started in the constructor's body, when the lock, the text and the other members that Read
    // uses already exist.
    reader_ = std::thread([this, fd, echoFd] { Read(fd, echoFd); });
}

StampedOutput::~StampedOutput() {
    if (reader_.joinable())
        reader_.join();
}

void StampedOutput::Read(int fd, int echoFd) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        // Taken before the echo and the lock, so that a slow terminal or a busy caller doesn't
        // make the output look later than it was.
        const Clock::time_point arrived = Clock::now();
        if (echoFd >= 0) {
            [[maybe_unused]] const ssize_t written =
                ::write(echoFd, buffer, static_cast<std::size_t>(got));
        }
        {
            std::lock_guard hold(lock_);
            text_.append(buffer, static_cast<std::size_t>(got));
            // The ends are running totals and therefore sorted, as the binary searches below need.
            // Reads of 5 and 3 bytes give the ends 5 and 8, and a match ending at 6 belongs to the
            // second.
            pieces_.push_back(Piece{text_.size(), arrived});
        }
        grown_.notify_all();
    }
}

std::size_t StampedOutput::Size() const {
    std::lock_guard hold(lock_);
    return text_.size();
}

// The caller must hold lock_. With `from` 10 and a text of 4 bytes the search starts at 7, since a
// match there ends at 11, just past `from`.
std::optional<StampedOutput::Match> StampedOutput::FindLocked(std::string_view text,
                                                              std::size_t from) const {
    // A match may begin before `from` only when it reaches past it.
    const std::size_t start = from >= text.size() ? from - text.size() + 1 : 0;
    const std::size_t at = std::string_view(text_).find(text, start);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::size_t end = at + text.size();
    // The piece that brought the match's last byte.
    const auto piece = std::lower_bound(pieces_.begin(), pieces_.end(), end,
                                        [](const Piece& p, std::size_t e) { return p.end < e; });
    return Match{piece->arrived, end};
}

std::optional<StampedOutput::Match> StampedOutput::Find(std::string_view text,
                                                        std::size_t from) const {
    std::lock_guard hold(lock_);
    return FindLocked(text, from);
}

std::optional<StampedOutput::Match> StampedOutput::WaitFor(
    std::string_view text, std::size_t from, std::chrono::milliseconds timeout) const {
    std::unique_lock hold(lock_);
    std::optional<Match> match;
    // The condition is tested before the first wait, so text that is already there returns at
    // once. The lock is released while waiting, which lets the reader append. The end of the
    // output wakes nobody, so a missing text takes the full timeout.
    grown_.wait_for(hold, timeout, [&] {
        match = FindLocked(text, from);
        return match.has_value();
    });
    return match;
}

std::string StampedOutput::Text() const {
    std::lock_guard hold(lock_);
    return text_;
}

std::vector<StampedOutput::Line> StampedOutput::Lines(std::size_t from) const {
    std::lock_guard hold(lock_);
    std::vector<Line> lines;
    // An offset past the end gives no lines. One in the middle of a line gives that line's
    // remainder as the first entry.
    std::size_t begin = std::min(from, text_.size());
    for (;;) {
        const std::size_t feed = text_.find('\n', begin);
        if (feed == std::string::npos)
            break;
        // The line feed counts as the line's last byte, so the time is that of the read which
        // completed the line.
        const auto piece =
            std::lower_bound(pieces_.begin(), pieces_.end(), feed + 1,
                             [](const Piece& p, std::size_t e) { return p.end < e; });
        lines.push_back(Line{piece->arrived, text_.substr(begin, feed - begin)});
        begin = feed + 1;
    }
    return lines;
}

}  // namespace velvica::testing
