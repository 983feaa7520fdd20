// tallywick-rec: records through the component until SIGINT or its stop time and exits 0 with
// the complete file; refuses bad command lines and reports a group it cannot receive.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/udp_socket.h"
#include "tests/recorder/recorder_test_support.h"
#include "tests/support/datagram_stream.h"
#include "tests/support/multicast_sender.h"
#include "tests/support/private_network.h"

// Runs the recording tool as a child process and judges it by its exit status, its printed text
// and the file it leaves. Tool starts the child with both output streams on one pipe, and ReadSome
// gathers what arrives in text_ for WaitForOutput, Wait and Output. A recording test first waits
// for "Recording ", then sends data or lets the stop time pass, and calls Wait before it looks at
// the complete output. The expected status is 0 for a normal end, 1 when the file or the port
// cannot be had and 2 for a bad command line.
extern char** environ;

namespace velvica {
namespace {

constexpr const char* kGroup = "239.80.0.1";
// The tests that record or block a port use this one and the next two, one each, so that a socket
// of one test cannot disturb another.
constexpr std::uint16_t kPort = 6400;

// The tool running with its standard output and error in a pipe.
class Tool {
public:
    // Takes the arguments by value, because argv needs writable strings that stay in place until
    // the child is started. If the pipe or the start fails, pid_ stays -1 and Wait answers -1.
    explicit Tool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), VELVICA_TALLYWICK_REC);
        int pipe[2];
        // Close-on-exec keeps the child from inheriting the two original ends. The copies that
        // dup2 makes for its standard output and error do not carry the flag and stay open.
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
        // These point into the strings of `arguments`, which must not change from here until
        // posix_spawn returns.
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // The pid is not defined after a failed start, so it is set back to the value that means
        // no child.
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        // The parent's write end is closed next: while it is open, the pipe never reports its end,
        // even after the child is gone.
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        output_ = pipe[0];
    }
    ~Tool() {
        // Ends a child that a test left running. The check matters because kill with -1 would
        // signal every process this user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0)
            ::close(output_);
    }
    // A copy would kill the child and close the pipe twice.
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    // Reads the output until it contains `text` (true) or 5 s passed or the output ended.
    bool WaitForOutput(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Searches the whole text each time, since one read may bring just part of what is looked
        // for.
        while (text_.find(text) == std::string::npos) {
            // The time left is worked out anew for each read, so a child that keeps printing other
            // text cannot stretch the limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count())))
                return false;
        }
        return true;
    }

    // To be called before Wait has collected the child: after that pid_ is -1, which kill takes
    // for every process it may signal.
    void Signal(int signal) { ::kill(pid_, signal); }

    // The exit status, waiting up to 10 s; -1 when it did not exit normally in time.
    int Wait() {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            // WNOHANG makes this answer 0 while the child still runs, which leaves room to read
            // its output in between.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The child is collected and its pid may be used again, so the destructor must no
                // longer signal it.
                pid_ = -1;
                // Takes what the child printed just before it ended; a timeout of 0 stops as soon
                // as the pipe is empty or at its end.
                while (ReadSome(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            // Reading here keeps the child from blocking on a full pipe. At the end of the output
            // poll returns at once, and the sleep keeps the loop from spinning.
            if (!ReadSome(10))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    const std::string& Output() const { return text_; }

private:
    // Adds at most one buffer to text_. False stands for a timeout, the end of the output or an
    // error alike; at the end poll reports the hang-up and read then gives 0.
    bool ReadSome(int timeoutMs) {
        pollfd descriptor{output_, POLLIN, 0};
        if (::poll(&descriptor, 1, timeoutMs) != 1)
            return false;
        char buffer[4096];
        const ssize_t length = ::read(output_, buffer, sizeof buffer);
        if (length <= 0)
            return false;
        text_.append(buffer, static_cast<std::size_t>(length));
        return true;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::string text_;
};

std::string Url(std::uint16_t port) {
    return std::string("udp://@") + kGroup + ":" + std::to_string(port);
}

TEST(TallywickRecTest, RecordsUntilInterrupted) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    testing::TempDir folder;
    const std::string file = folder / "tool.ts.mpg";
    // A chunk of 13,160 bytes is ten datagrams of 1316. The 500-byte ones among those sent shift
    // the data against the chunk borders.
    Tool tool({"--chunk", "13160", Url(kPort), file});
    // Datagrams sent before the tool has joined the group would be lost, and the comparison of the
    // file would fail.
    ASSERT_TRUE(tool.WaitForOutput("Recording ")) << tool.Output();

    const std::size_t sizes[] = {1316, 1316, 1316, 500};
    const auto datagrams = testing::MakeDatagrams(200, sizes);
    testing::MulticastSender sender(kGroup, kPort);
    for (const auto& datagram : datagrams)
        ASSERT_TRUE(sender.Send(datagram));
    // Follows the last datagram directly, so what the tool has received but not yet written must
    // still reach the file.
    tool.Signal(SIGINT);
    EXPECT_EQ(tool.Wait(), 0) << tool.Output();
    EXPECT_NE(tool.Output().find("Stopped (interrupted)"), std::string::npos) << tool.Output();
    EXPECT_EQ(testing::ReadFile(file), testing::Concatenate(datagrams));
}

TEST(TallywickRecTest, StopsAtItsStopTime) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    testing::TempDir folder;
    const std::string file = folder / "timed.ts.mpg";
    // Nothing is sent and no signal is given, so the stop time has to end the tool even without
    // data.
    Tool tool({"--stop", "1", "--nic", "127.0.0.1", Url(kPort + 1), file});
    ASSERT_TRUE(tool.WaitForOutput("Recording ")) << tool.Output();
    EXPECT_EQ(tool.Wait(), 0) << tool.Output();
    EXPECT_NE(tool.Output().find("Stopped (stop time reached)"), std::string::npos)
        << tool.Output();
}

TEST(TallywickRecTest, ReportsAPortItCannotBind) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    // Occupies the port until the test ends, so the tool fails on its own and needs no signal.
    net::UdpSocket blocker;
    ASSERT_EQ(blocker.Open(), S_OK);
    ASSERT_EQ(blocker.Bind(0, htons(kPort + 2)), S_OK);
    testing::TempDir folder;
    Tool tool({Url(kPort + 2), folder / "blocked.ts.mpg"});
    EXPECT_EQ(tool.Wait(), 1) << tool.Output();
    EXPECT_NE(tool.Output().find("cannot bind port"), std::string::npos) << tool.Output();
}

struct UsageCase {
    const char* name;
    // The word FILE stands for a path in the test's temporary folder, which is not known before
    // the test runs.
    std::vector<std::string> arguments;
    int status;

    // Names the case in test listings.
    friend void PrintTo(const UsageCase& value, std::ostream* out) { *out << value.name; }
};

class TallywickRecUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(TallywickRecUsageTest, ExitStatus) {
    testing::TempDir folder;
    std::vector<std::string> arguments = GetParam().arguments;
    // Works on a copy, since GetParam() is const.
    for (std::string& argument : arguments) {
        if (argument == "FILE")
            argument = folder / "out.ts.mpg";
    }
    Tool tool(arguments);
    EXPECT_EQ(tool.Wait(), GetParam().status) << tool.Output();
}

// Each refused line has a single mistake, such as port 70000, which does not fit 16 bits. The
// unwritable file comes with a correct command line and therefore ends with 1 instead of 2. The
// names become parts of test names, so they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, TallywickRecUsageTest,
    ::testing::Values(
        UsageCase{"no_arguments", {}, 2}, UsageCase{"no_file", {"udp://@239.80.0.1:6400"}, 2},
        UsageCase{"wrong_scheme", {"rtp://@239.80.0.1:6400", "FILE"}, 2},
        UsageCase{"no_port", {"udp://@239.80.0.1", "FILE"}, 2},
        UsageCase{"port_zero", {"udp://@239.80.0.1:0", "FILE"}, 2},
        UsageCase{"port_too_large", {"udp://@239.80.0.1:70000", "FILE"}, 2},
        UsageCase{"bad_group", {"udp://@239.80.0:6400", "FILE"}, 2},
        UsageCase{"bad_nic", {"--nic", "lo", "udp://@239.80.0.1:6400", "FILE"}, 2},
        UsageCase{"negative_stop", {"--stop", "-5", "udp://@239.80.0.1:6400", "FILE"}, 2},
        UsageCase{"unwritable_file", {"udp://@239.80.0.1:6400", "/proc/no/such/out.ts.mpg"}, 1},
        UsageCase{"help", {"--help"}, 0}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velvica
