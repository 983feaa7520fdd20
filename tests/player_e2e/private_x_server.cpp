/*
 * Runs an Xvfb process for the lifetime of one object and learns from it which display number it
 * took. The constructor gives the server a log file and the write end of a pipe, then blocks until
 * a complete line has come through that pipe. If the line doesn't come, the log's text becomes
 * part of the exception. The destructor stops the server and removes the log.
 */
#include "tests/player_e2e/private_x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velvica::testing {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool PrivateXServer::Available() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty PATH entry is skipped, so the current folder is not searched on its account.
        if (!folder.empty() && ::access((folder + "/Xvfb").c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

PrivateXServer::PrivateXServer(int width, int height) {
    char logTemplate[] = "/tmp/velvica-xvfb-XXXXXX";
    // mkostemp replaces the X's in logTemplate itself, which then holds the real path. Only the
    // name is needed here, so the descriptor is closed again.
    const int log = ::mkostemp(logTemplate, O_CLOEXEC);
    if (log < 0)
        throw std::runtime_error(std::string("Xvfb: cannot create a log file: ") +
                                 std::strerror(errno));
    ::close(log);
    logPath_ = logTemplate;

    int numberPipe[2];
    if (::pipe2(numberPipe, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("Xvfb: pipe: ") + std::strerror(errno));
    ChildOptions options;
    options.argv = {
        "Xvfb",      "-displayfd", "3",
        "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten", "tcp",        "-noreset"};
    options.outputFile = logPath_;
    // The write end has to reach the server as descriptor 3, the number given after -displayfd.
    options.passAsFd3 = numberPipe[1];
    try {
        process_ = std::make_unique<ChildProcess>(options);
    } catch (...) {
        ::close(numberPipe[0]);
        ::close(numberPipe[1]);
        throw;
    }
    ::close(numberPipe[1]);

    // The server writes its display number and a line feed once it accepts connections.
    std::string number;
    // One deadline holds for the whole loop, so a number that arrives in several pieces or an
    // interrupted poll doesn't extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (number.empty() || number.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd ready{numberPipe[0], POLLIN, 0};
        // Once the time is up, poll is skipped and polled stays 0, which leads to the "in time"
        // message below.
        const int polled = left > 0 ? ::poll(&ready, 1, static_cast<int>(left)) : 0;
        if (polled < 0 && errno == EINTR)
            continue;
        char buffer[32];
        const ssize_t got = polled > 0 ? ::read(numberPipe[0], buffer, sizeof buffer) : 0;
        // Reached on a timeout, a failed poll or read, or the end of the pipe. The parent has
        // closed its own write end, so a server that exits produces that end instead of a wait
        // until the deadline.
        if (got <= 0) {
            ::close(numberPipe[0]);
            // The destructor doesn't run for a constructor that throws, so the log has to be read
            // and removed here.
            process_.reset();
            const std::string output = ReadFile(logPath_);
            ::unlink(logPath_.c_str());
            throw std::runtime_error(std::string("Xvfb did not start") +
                                     (polled > 0 ? " (it exited)" : " in time") +
                                     (output.empty() ? "" : ":\n" + output));
        }
        number.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(numberPipe[0]);
    // Drops the line feed: "3\n" becomes the display ":3".
    number.pop_back();
    display_ = ":" + number;
}

PrivateXServer::~PrivateXServer() {
    if (process_)
        process_->Stop(std::chrono::seconds(3));
    ::unlink(logPath_.c_str());
}

}  // namespace velvica::testing
