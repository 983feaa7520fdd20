#pragma once
// PrivateXServer: an Xvfb of its own for the end-to-end test and the benchmarks, on a display
// number the server picks itself (-displayfd), so that parallel runs never race for one.
// Stopped when the object goes away.

#include <memory>
#include <string>

#include "tests/player_e2e/child_process.h"

namespace velvica::testing {

class PrivateXServer {
public:
    // Starts Xvfb with one screen of `width` x `height` at 24 bits and waits until it accepts
    // connections. Throws std::runtime_error, with the server's messages, when it cannot.
    PrivateXServer(int width, int height);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // The value for DISPLAY, e.g. ":3".
    const std::string& Display() const { return display_; }
    pid_t Pid() const { return process_->Pid(); }

    // True when Xvfb is on PATH.
    static bool Available();

private:
    std::string logPath_;
    std::unique_ptr<ChildProcess> process_;
    std::string display_;
};

}  // namespace velvica::testing
