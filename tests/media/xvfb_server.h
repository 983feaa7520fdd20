// A private X server for tests that need a window: starts Xvfb on a display number the
// server chooses itself, and stops it when the object goes away.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace velvica::test {

class XvfbServer {
public:
    // Starts Xvfb and waits until it accepts connections. Throws std::runtime_error with
    // the server's own messages when it cannot be started.
    explicit XvfbServer(const std::string& executable);
    ~XvfbServer();

    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // The value for DISPLAY, e.g. ":3".
    const std::string& display() const { return display_; }

    // The full path of Xvfb found on PATH, or nothing when it is not installed.
    static std::optional<std::string> Find();

private:
    void Stop();

    pid_t pid_ = -1;
    std::string display_;
    std::string log_path_;
};

}  // namespace velvica::test
