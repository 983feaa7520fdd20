/*
 * Starts a child program with its standard output and standard error connected to two pipes, reads
 * both until they end, then collects the exit status. RunProgram owns the sequence: make the
 * pipes, spawn, close the parent's write ends, drain, wait. That order matters, because the pipes
 * end once the last write end is closed, and a child blocked on a full pipe would never exit. Fd
 * closes the descriptors on return and when an exception is thrown.
 */
#include "tests/probe/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace velvica::test {
namespace {

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    int get() const { return fd_; }
    // Closes the descriptor held so far before taking over the new one, so it must not be passed
    // the one it already holds.
    void Reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

void MakePipe(Fd& read_end, Fd& write_end) {
    std::array<int, 2> fds{};
    // O_CLOEXEC keeps the pipe's own descriptors out of the started program. The copies that dup2
    // makes on its standard output and error do not inherit the flag and stay open.
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    read_end.Reset(fds[0]);
    write_end.Reset(fds[1]);
}

// Reads both pipes until the program has closed them, so that neither fills up.
void Drain(const Fd& out_fd, const Fd& err_fd, std::string& out, std::string& err) {
    std::array<pollfd, 2> fds{pollfd{out_fd.get(), POLLIN, 0}, pollfd{err_fd.get(), POLLIN, 0}};
    std::array<std::string*, 2> sinks{&out, &err};
    int open = 2;
    std::array<char, 4096> buffer{};
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // poll ignores entries with a negative descriptor, which is how a finished pipe is
            // taken out below. Any event leads to a read, since a hang-up may be reported without
            // POLLIN.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

ProgramResult RunProgram(const std::string& executable, const std::vector<std::string>& args) {
    Fd out_read, out_write, err_read, err_write;
    MakePipe(out_read, out_write);
    MakePipe(err_read, err_write);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);

    std::vector<std::string> strings{executable};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) {
        // posix_spawn wants mutable char pointers, hence the copies in `strings`, which must not
        // change once their addresses are taken.
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    out_write.Reset();
    err_write.Reset();
    // posix_spawn returns the error number itself instead of setting errno.
    if (rc != 0) {
        throw std::runtime_error("cannot start " + executable + ": " + std::strerror(rc));
    }

    ProgramResult result;
    Drain(out_read, err_read, result.out, result.err);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
        }
    }
    // A program ended by a signal has no exit status and is reported as -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ProgramPath(const std::string& name) {
    const char* dir = std::getenv("VELVICA_BIN_DIR");
    // An empty variable counts as unset.
    return std::string(dir != nullptr && *dir != '\0' ? dir : VELVICA_BUILD_BIN_DIR) + "/" + name;
}

}  // namespace velvica::test
