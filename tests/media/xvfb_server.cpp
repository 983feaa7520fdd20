/*
 * Starts a private Xvfb process for a test and stops it again. The constructor sends the server's
 * output to a temporary log, spawns it with a pipe on a fixed descriptor and waits until the
 * display number arrives through that pipe. The process id and log path are the shared state:
 * stopping uses the first, and both the failure path and the destructor remove the log. A
 * constructor that throws gets no destructor call, so its error paths do their own cleaning up.
 */
#include "tests/media/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace velvica::test {
namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr auto kStopTimeout = std::chrono::seconds(3);

// Owns one file descriptor, with -1 for none. Copying is disabled so that a descriptor is not
// closed twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

std::string ReadLog(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads the log before deleting it, since its text becomes part of the exception message.
[[noreturn]] void Fail(const std::string& what, const std::string& log_path) {
    std::string log = ReadLog(log_path);
    ::unlink(log_path.c_str());
    throw std::runtime_error("Xvfb: " + what +
                             (log.empty() ? "" : "\n--- Xvfb output ---\n" + log));
}

}  // namespace

// Searches PATH in order and returns the first executable hit. Empty entries, which a shell would
// take as the current directory, are skipped.
std::optional<std::string> XvfbServer::Find() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) {
            continue;
        }
        std::string candidate = dir + "/Xvfb";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

XvfbServer::XvfbServer(const std::string& executable) {
    // The server's messages go to a log file that is shown only when start-up fails.
    char log_template[] = "/tmp/velvica-xvfb-XXXXXX";
    // mkostemp replaces the X characters in log_template with the real name, so the path is valid
    // only after this call.
    Fd log_fd(::mkostemp(log_template, O_CLOEXEC));
    if (log_fd.get() < 0) {
        throw std::runtime_error(std::string("Xvfb: cannot create log file: ") +
                                 std::strerror(errno));
    }
    log_path_ = log_template;

    // With -displayfd the server picks a free display itself and writes its number to the
    // pipe once it accepts connections, so parallel test runs never race for a number.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        Fail(std::string("cannot create pipe: ") + std::strerror(errno), log_path_);
    }
    Fd read_end(fds[0]);
    Fd write_end(fds[1]);
    // dup2 onto a different number drops close-on-exec for the child's copy only; a pipe
    // end that already has the child's number is moved out of the way first.
    constexpr int kChildDisplayFd = 3;
    if (write_end.get() == kChildDisplayFd) {
        int moved = ::fcntl(write_end.get(), F_DUPFD_CLOEXEC, 10);
        if (moved < 0) {
            Fail(std::string("cannot duplicate pipe: ") + std::strerror(errno), log_path_);
        }
        // Closes the old descriptor 3 and keeps the copy, which F_DUPFD_CLOEXEC placed at 10 or
        // higher.
        write_end.Reset(moved);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, log_fd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log_fd.get(), STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), kChildDisplayFd);

    std::vector<std::string> args = {executable,  "-displayfd", std::to_string(kChildDisplayFd),
                                     "-screen",   "0",          "1024x768x24",
                                     "-nolisten", "tcp",        "-noreset"};
    // Points into the strings in args, so args must stay alive and unchanged until posix_spawn
    // returns.
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int rc = ::posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy must be closed, otherwise read would never see end of file when the server
    // dies early and the wait would run to its deadline.
    write_end.Reset();
    // posix_spawn returns the error number instead of setting errno, and pid_ is unspecified after
    // a failure.
    if (rc != 0) {
        pid_ = -1;
        Fail(std::string("cannot start ") + executable + ": " + std::strerror(rc), log_path_);
    }

    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    // The number may arrive in pieces, so reading goes on until the newline: "99\n" becomes
    // display ":99".
    while (number.empty() || number.back() != '\n') {
        // Recomputed on each pass, so interrupted polls and partial reads share one deadline
        // instead of restarting it.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        pollfd pfd{read_end.get(), POLLIN, 0};
        int ready = left > 0 ? ::poll(&pfd, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            // Stop comes before Fail so that the process is gone, and can write no more, when the
            // log is read.
            Stop();
            Fail("no display number within " + std::to_string(kStartTimeoutMs) + " ms", log_path_);
        }
        char buffer[32];
        ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
        // A result of 0 means that no process holds the write end any more.
        if (got <= 0) {
            Stop();
            Fail("the server exited during start-up", log_path_);
        }
        number.append(buffer, static_cast<size_t>(got));
    }
    number.pop_back();
    display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
    Stop();
    if (!log_path_.empty()) {
        ::unlink(log_path_.c_str());
    }
}

// Asks with SIGTERM, checks every 10 ms, and after kStopTimeout uses SIGKILL. Both ways reap the
// child, so no zombie is left.
void XvfbServer::Stop() {
    // Also keeps kill away from 0 and -1, which address whole groups of processes.
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    while (true) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        // waitpid gives 0 while the child still runs. An error other than EINTR means there is
        // nothing left to wait for.
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Makes a further call return at once instead of signalling an id that the system may have
    // reused.
    pid_ = -1;
}

}  // namespace velvica::test
