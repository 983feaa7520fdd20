#pragma once

// velvica-stream run as a program by the tests, with its standard output and error gathered
// in a file; and receivers that join its groups on the loopback interface and keep every
// datagram with its arrival time while it runs.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace velvica::stream::testing {

class StreamProgram {
public:
    explicit StreamProgram(const std::vector<std::string>& arguments);
    ~StreamProgram();  // kills the program if it still runs
    StreamProgram(const StreamProgram&) = delete;
    StreamProgram& operator=(const StreamProgram&) = delete;

    bool Started() const { return pid_ > 0; }
    bool Running();
    void Signal(int signal);
    // The exit status once it has exited, -1 when it did not exit normally within `timeout`.
    int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Standard output and error so far.
    std::string Output() const;

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string outputFile_;
};

struct ProgramResult {
    int exitStatus = -1;
    std::string output;
};
ProgramResult RunStreamProgram(const std::vector<std::string>& arguments);

struct ReceivedDatagram {
    std::vector<std::uint8_t> bytes;
    std::chrono::steady_clock::time_point arrival;
};

class GroupReceiver {
public:
    GroupReceiver(const std::string& group, std::uint16_t port);
    ~GroupReceiver();
    GroupReceiver(const GroupReceiver&) = delete;
    GroupReceiver& operator=(const GroupReceiver&) = delete;

    bool Ready() const { return socket_ >= 0; }
    int Socket() const { return socket_; }
    // Takes every datagram waiting now.
    void Drain();
    const std::vector<ReceivedDatagram>& Datagrams() const { return datagrams_; }
    std::vector<std::uint8_t> Bytes() const;

private:
    int socket_ = -1;
    std::vector<ReceivedDatagram> datagrams_;
};

// Receives on every receiver while the program runs, and what is left once it has exited.
// The program's exit status (-1 when it ran longer than `timeout`).
int ReceiveUntilExit(StreamProgram& program, const std::vector<GroupReceiver*>& receivers,
                     std::chrono::milliseconds timeout = std::chrono::seconds(15));

}  // namespace velvica::stream::testing
