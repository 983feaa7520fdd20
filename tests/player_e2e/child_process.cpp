/*
 * The constructor prepares everything the child needs, forks, and waits on a close-on-exec pipe
 * until exec has succeeded or its errno arrives. Afterwards the child is observed through Running,
 * which reaps it and keeps its status in status_; WaitExit, Signal and Stop build on it. Once
 * status_ is set the process id may belong to another process, so nothing signals or waits for it
 * again.
 */
#include "tests/player_e2e/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velvica::testing {
namespace {

std::string NameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// This process's environment with the options' changes.
std::vector<std::string> ChildEnvironment(const ChildOptions& options) {
    // Names to be replaced are dropped along with the unset ones, so a new entry does not stand
    // beside an old one of the same name. A name in both lists ends up set, since the new entries
    // are appended last.
    std::vector<std::string> names = options.unset;
    for (const std::string& entry : options.environment)
        names.push_back(NameOf(entry));
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        // Whole names are compared: an entry "PATH=/opt" replaces PATH but leaves PATH_INFO alone.
        for (const std::string& name : names)
            replaced = replaced || NameOf(text) == name;
        if (!replaced)
            result.push_back(text);
    }
    result.insert(result.end(), options.environment.begin(), options.environment.end());
    return result;
}

// The pointers lead into the given strings, which must stay alive and unchanged until exec. The
// closing null marks the end of the array for exec.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) {
    if (options.argv.empty())
        throw std::runtime_error("ChildProcess: no program given");
    // All strings and arrays are built before the fork, because allocating memory in the child is
    // not async-signal-safe.
    std::vector<std::string> argvTexts = options.argv;
    std::vector<std::string> envTexts = ChildEnvironment(options);
    std::vector<char*> argv = Pointers(argvTexts);
    std::vector<char*> envp = Pointers(envTexts);

    const int output =
        options.outputFile.empty()
            ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
            : ::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (output < 0)
        Fail("ChildProcess: cannot open " + options.outputFile);
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int errPipe[2] = {-1, -1};
    if (options.pipeStderr && ::pipe2(errPipe, O_CLOEXEC) != 0)
        Fail("ChildProcess: pipe");
    // Tells the parent why exec failed; closed by a successful exec.
    int execPipe[2];
    if (::pipe2(execPipe, O_CLOEXEC) != 0)
        Fail("ChildProcess: pipe");
    const pid_t parent = ::getpid();

    pid_ = ::fork();
    if (pid_ < 0)
        Fail("ChildProcess: fork");
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent id shows that case. The signal is tied to the thread that forked, so that thread
        // must outlive the child.
        if (::getppid() != parent)
            ::_exit(127);
        // Everything is first moved above the standard numbers, so that no dup2 below
        // overwrites a descriptor still to be placed.
        const int in = ::fcntl(input, F_DUPFD_CLOEXEC, 10);
        // Without pipeStderr there is no pipe, and stdoutToPipe has no effect. The copies close on
        // exec, while the dup2 results stay open for the program.
        const int out = ::fcntl(options.pipeStderr && options.stdoutToPipe ? errPipe[1] : output,
                                F_DUPFD_CLOEXEC, 10);
        const int err = ::fcntl(options.pipeStderr ? errPipe[1] : output, F_DUPFD_CLOEXEC, 10);
        const int three =
            options.passAsFd3 >= 0 ? ::fcntl(options.passAsFd3, F_DUPFD_CLOEXEC, 10) : -1;
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        if (three >= 0)
            ::dup2(three, 3);
        ::execvpe(argv[0], argv.data(), envp.data());
        // Saved at once, since write may change errno.
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(execPipe[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(execPipe[1]);
    ::close(output);
    ::close(input);
    if (options.pipeStderr) {
        ::close(errPipe[1]);
        stderrFd_ = errPipe[0];
    }
    int error = 0;
    ssize_t got;
    // The parent's write end had to be closed first, or this read would not end after a successful
    // exec. End of file (0 bytes) means the program started; a whole int is the errno of the
    // failed exec.
    do {
        got = ::read(execPipe[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(execPipe[0]);
    // The destructor does not run when the constructor throws, so the child is reaped here. errno
    // is set again because close and waitpid may have changed it.
    if (got == static_cast<ssize_t>(sizeof error)) {
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        errno = error;
        Fail("ChildProcess: cannot start " + options.argv[0]);
    }
}

ChildProcess::~ChildProcess() {
    // A child already reaped has a status and is skipped.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (stderrFd_ >= 0)
        ::close(stderrFd_);
}

// Polls without blocking. A result of 0 means the child still runs; an error from waitpid counts
// as not running and leaves status_ empty.
bool ChildProcess::Running() {
    if (pid_ <= 0 || status_)
        return false;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        status_ = status;
        return false;
    }
    return done == 0;
}

// Checks at least once even with a zero timeout, then every 10 ms until the deadline.
std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

void ChildProcess::Signal(int signal) {
    if (Running())
        ::kill(pid_, signal);
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
    Signal(SIGTERM);
    if (!WaitExit(grace)) {
        Signal(SIGKILL);
        // Reaps the killed child, waiting no longer than 10 seconds.
        WaitExit(std::chrono::seconds(10));
    }
}

// On Linux, for example, a raw status of 256 gives "exit code 1", and 9 gives "killed by signal 9"
// with the signal's name.
std::string DescribeWaitStatus(int status) {
    if (WIFEXITED(status))
        return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               ::strsignal(WTERMSIG(status)) + ")";
    return "wait status " + std::to_string(status);
}

}  // namespace velvica::testing
