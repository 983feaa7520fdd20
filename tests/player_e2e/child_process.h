#pragma once
// ChildProcess: a program started by the end-to-end test or a benchmark (the player, an X
// server, a stream sender, a peer player). It is killed when the object goes away, and also
// when the process that started it dies (so nothing is left running after a crash).

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velvica::testing {

struct ChildOptions {
    // argv[0] is looked up on PATH when it holds no "/".
    std::vector<std::string> argv;
    // "NAME=VALUE" entries added to (or replacing those of) this process's environment.
    std::vector<std::string> environment;
    // Names removed from the environment.
    std::vector<std::string> unset;
    // Standard output and error go to this file (appended), or to /dev/null when empty.
    std::string outputFile;
    // Standard error goes to a pipe instead, read through StderrFd(); standard output stays
    // with `outputFile`.
    bool pipeStderr = false;
    // With pipeStderr: standard output goes to the same pipe.
    bool stdoutToPipe = false;
    // A descriptor of this process that the child gets as descriptor 3 (-1: none).
    int passAsFd3 = -1;
};

class ChildProcess {
public:
    // Starts the program; throws std::runtime_error when it cannot be started.
    explicit ChildProcess(const ChildOptions& options);
    // Kills the child (SIGKILL) when it still runs, and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // The read end of the standard-error pipe (-1 without pipeStderr); owned by this object.
    int StderrFd() const { return stderrFd_; }

    // True while the child has not ended.
    bool Running();
    // Waits up to `timeout` for the child to end; its wait status, or nothing while it runs.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);
    // The wait status once the child has ended (after Running or WaitExit saw it end).
    std::optional<int> Status() const { return status_; }
    void Signal(int signal);
    // SIGTERM, then SIGKILL when the child has not ended within `grace`.
    void Stop(std::chrono::milliseconds grace);

private:
    pid_t pid_ = -1;
    int stderrFd_ = -1;
    std::optional<int> status_;
};

// "exit code N", "killed by signal N", for messages.
std::string DescribeWaitStatus(int status);

}  // namespace velvica::testing
