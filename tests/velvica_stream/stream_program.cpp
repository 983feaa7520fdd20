// Running velvica-stream and receiving what it sends.

#include "tests/velvica_stream/stream_program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

// Runs the program under test as a child process that writes to a file, and collects its datagrams
// from non-blocking multicast sockets. A child belongs to its StreamProgram until Running()
// collects its exit status; Wait() and ReceiveUntilExit() both rely on that call to notice the
// end. A GroupReceiver has to exist before the program starts, or the first datagrams are lost.
// POSIX leaves the declaration of `environ` to the program that uses it.
extern char** environ;

namespace velvica::stream::testing {

namespace {

// The process id separates test processes and the counter separates the programs within one.
std::string NewOutputFile() {
    static int count = 0;
    std::ostringstream name;
    name << "/tmp/velvica_stream_test_" << ::getpid() << "_" << count++ << ".out";
    return name.str();
}

}  // namespace

StreamProgram::StreamProgram(const std::vector<std::string>& arguments)
    : outputFile_(NewOutputFile()) {
    // Owns the argument texts: argv holds pointers into these strings, so they must stay alive and
    // unchanged until the spawn.
    std::vector<std::string> strings{VELVICA_STREAM_PROGRAM};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : strings)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Comes after standard output is opened, so that both share one open file and one offset; two
    // separate opens would overwrite each other's text.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

StreamProgram::~StreamProgram() {
    // A positive pid_ means a child not yet collected, so its number cannot have passed to another
    // process.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::unlink(outputFile_.c_str());
}

bool StreamProgram::Running() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    // Gives 0 while the child runs. The exit status can be collected just once, so it is kept in
    // status_ and pid_ is cleared for later calls.
    if (::waitpid(pid_, &status, WNOHANG) != pid_)
        return true;
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

void StreamProgram::Signal(int signal) {
    if (pid_ > 0)
        ::kill(pid_, signal);
}

int StreamProgram::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Looks at the program before the clock, so a timeout of 0 still picks up one that has exited.
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

std::string StreamProgram::Output() const {
    std::ifstream file(outputFile_);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

ProgramResult RunStreamProgram(const std::vector<std::string>& arguments) {
    StreamProgram program(arguments);
    ProgramResult result;
    // After a timeout this is -1, and the destructor ends the program on return.
    result.exitStatus = program.Wait();
    result.output = program.Output();
    return result;
}

GroupReceiver::GroupReceiver(const std::string& group, std::uint16_t port) {
    const int handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (handle < 0)
        return;
    const int reuse = 1;
    const int buffer = 4 << 20;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    ::setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // Binding to the group's address instead of any address makes Linux deliver just that group's
    // datagrams, so receivers of two groups can share a port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ip_mreq membership{};
    membership.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    if (::inet_pton(AF_INET, group.c_str(), &address.sin_addr) != 1 ||
        ::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(handle);
        return;
    }
    membership.imr_multiaddr = address.sin_addr;
    if (::setsockopt(handle, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
        ::close(handle);
        return;
    }
    // Set last: after any failed step the socket is closed and Ready() stays false.
    socket_ = handle;
}

GroupReceiver::~GroupReceiver() {
    if (socket_ >= 0)
        ::close(socket_);
}

void GroupReceiver::Drain() {
    // Larger than the largest UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
    std::uint8_t buffer[65536];
    for (;;) {
        // The socket does not block, so an empty queue ends the loop with an error.
        const ssize_t size = ::recv(socket_, buffer, sizeof buffer, 0);
        if (size < 0)
            return;
        // The time is that of taking the datagram from the queue, slightly after its arrival
        // there.
        datagrams_.push_back(
            {std::vector<std::uint8_t>(buffer, buffer + size), std::chrono::steady_clock::now()});
    }
}

std::vector<std::uint8_t> GroupReceiver::Bytes() const {
    std::vector<std::uint8_t> all;
    for (const ReceivedDatagram& datagram : datagrams_)
        all.insert(all.end(), datagram.bytes.begin(), datagram.bytes.end());
    return all;
}

int ReceiveUntilExit(StreamProgram& program, const std::vector<GroupReceiver*>& receivers,
                     std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<pollfd> descriptors;
    for (GroupReceiver* receiver : receivers)
        descriptors.push_back(pollfd{receiver->Socket(), POLLIN, 0});
    while (program.Running() && std::chrono::steady_clock::now() < deadline) {
        // Waits at most 10 ms, so that the exit of a program that sends nothing more is noticed
        // soon.
        if (::poll(descriptors.data(), descriptors.size(), 10) > 0) {
            for (std::size_t i = 0; i < receivers.size(); ++i) {
                if (descriptors[i].revents & POLLIN)
                    receivers[i]->Drain();
            }
        }
    }
    // Only fetches the status: -1 if the program still runs at the deadline.
    const int status = program.Wait(std::chrono::milliseconds(0));
    // Loopback delivers during the send: everything sent is queued by now.
    for (GroupReceiver* receiver : receivers)
        receiver->Drain();
    return status;
}

}  // namespace velvica::stream::testing
