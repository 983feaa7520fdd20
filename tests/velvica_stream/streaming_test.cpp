// velvica-stream as a program, received in the private network: two looping channels at once
// arrive in full datagrams at their files' own rates as endless, continuous streams that
// ffprobe reads; a channel list sends each file once byte for byte; stop signals end it
// cleanly; bad input ends it with its documented exit status.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/private_network.h"
#include "tests/velvica_stream/stream_program.h"
#include "tests/velvica_stream/ts_test_stream.h"

namespace velvica::stream {
namespace {

using testing::Bytes;
using testing::GroupReceiver;
using testing::StreamProgram;

// Starts velvica-stream as a child process on a private network and judges it from outside: by the
// datagrams received, the text it prints and its exit status. The tests that receive join their
// groups before the program starts, so the capture begins with the first datagram. They cover
// endless looping, a single pass from a channel list, stopping by signal, and refusal of bad
// input. A full datagram is 7 transport packets of 188 bytes, 1316 bytes.
constexpr std::size_t kDatagram = 1316;

// A folder of its own for the files a test writes, removed afterwards.
class TempFolder {
public:
    TempFolder() : path_(std::filesystem::temp_directory_path() / Name()) {
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& Path() const { return path_; }

private:
    static std::string Name() {
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Names of parameterised tests contain a slash, as in "EndsTheProgramCleanly/Interrupt";
        // left in, it would make a nested folder, of which the destructor would remove only the
        // inner one.
        std::replace(test.begin(), test.end(), '/', '_');
        return "velvica_stream_" + std::to_string(::getpid()) + "_" + test;
    }

    std::filesystem::path path_;
};

bool HaveFfprobe() {
    // The shell returns a non-zero status when it finds no such command, so a missing ffprobe
    // gives false.
    return ::system("ffprobe -version > /dev/null 2>&1") == 0;
}

// ffprobe's packets of `file`: per stream index, the decode times (or presentation times
// where no decode time is given) in order.
std::map<int, std::vector<long long>> FfprobePacketTimes(const std::string& file) {
    // The quotes keep a path with spaces in one piece; the path itself must not contain a single
    // quote.
    const std::string command =
        "ffprobe -v quiet -show_entries packet=stream_index,pts,dts -of csv=p=0 '" + file + "'";
    std::map<int, std::vector<long long>> times;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return times;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        int stream = -1;
        char pts[64] = {};
        char dts[64] = {};
        // A line needs at least a stream index and one time. With the last field missing, the scan
        // returns 2 and `dts` stays empty.
        if (std::sscanf(line, "%d,%63[^,\n],%63[^,\n]", &stream, pts, dts) < 2)
            continue;
        // Decode times are preferred because presentation times may step back where frames are
        // reordered, and the caller expects rising values. "0,7200,3600" gives 3600 and
        // "0,7200,N/A" gives 7200; a packet with neither time is left out.
        const char* time = std::strcmp(dts, "N/A") != 0 && dts[0] != '\0' ? dts : pts;
        if (std::strcmp(time, "N/A") != 0)
            times[stream].push_back(std::atoll(time));
    }
    ::pclose(pipe);
    return times;
}

struct LoopChannel {
    const char* fixture;
    const char* group;
};

TEST(Streaming, TwoLoopingChannelsArriveAsEndlessStreamsAtTheirOwnRates) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(HaveFfprobe()) << "ffprobe (Debian package ffmpeg) reads the received streams";
    // A 2 s pass and a 1.04 s pass: within 3 s one loop point and two.
    const std::vector<LoopChannel> channels = {{"h264_small.ts", "239.77.0.1"},
                                               {"mpeg2_sd_16x9_ac3.ts", "239.77.0.2"}};
    constexpr std::uint16_t kPort = 5001;
    // Both groups use the same port, so this also shows that the channels do not mix.
    GroupReceiver first(channels[0].group, kPort);
    GroupReceiver second(channels[1].group, kPort);
    // Without a joined group the test would blame the program for datagrams it never had a chance
    // to receive.
    ASSERT_TRUE(first.Ready() && second.Ready());

    // Longer than either pass, so both files have to loop before the time is up.
    std::vector<std::string> arguments = {"--seconds", "3"};
    for (const LoopChannel& channel : channels) {
        arguments.push_back(testing::FixturePath(channel.fixture));
        arguments.push_back(std::string("udp://@") + channel.group + ":" + std::to_string(kPort));
    }
    StreamProgram program(arguments);
    ASSERT_TRUE(program.Started());
    ASSERT_EQ(testing::ReceiveUntilExit(program, {&first, &second}), 0) << program.Output();
    EXPECT_NE(program.Output().find("Stopped (time is up)"), std::string::npos) << program.Output();

    TempFolder folder;
    // In the order of `channels`: the index pairs each receiver with its fixture.
    const GroupReceiver* receivers[] = {&first, &second};
    for (std::size_t i = 0; i < channels.size(); ++i) {
        SCOPED_TRACE(channels[i].fixture);
        const Bytes file = testing::ReadBytes(testing::FixturePath(channels[i].fixture));
        const std::vector<testing::ReceivedDatagram>& datagrams = receivers[i]->Datagrams();
        // Also makes sure that there is a first and a last datagram to measure the rate between.
        ASSERT_GT(datagrams.size(), 10u);
        // This holds at the loop points too: where the packet count of a file is no multiple of 7,
        // the start of the next pass has to fill the datagram.
        for (const testing::ReceivedDatagram& datagram : datagrams)
            ASSERT_EQ(datagram.bytes.size(), kDatagram);

        const Bytes received = receivers[i]->Bytes();
        // Besides proving a loop, this keeps the comparison of file.size() bytes below within the
        // received data.
        ASSERT_GT(received.size(), file.size()) << "the file did not loop";
        // Only the first pass can equal the file; in later passes the time stamps have to move on.
        EXPECT_EQ(std::memcmp(received.data(), file.data(), file.size()), 0)
            << "the first pass is not the file";

        // The rate between the first datagram and the last.
        const double seconds =
            std::chrono::duration<double>(datagrams.back().arrival - datagrams.front().arrival)
                .count();
        // One datagram fewer than received, as n datagrams enclose n - 1 intervals. For example,
        // 11 datagrams at 10 ms spacing carry 10 * 1316 * 8 = 105280 bits in 0.1 s, or 1052800
        // bit/s; counting all 11 would give a tenth too much, the whole tolerance.
        const double rate = static_cast<double>((datagrams.size() - 1) * kDatagram * 8) / seconds;
        const double own = testing::PcrRate(file);
        EXPECT_NEAR(rate, own, own * 0.1) << "received at " << rate << " bit/s";

        const testing::StreamCheck check = testing::CheckStream(received);
        // Added as failures that do not stop the test, so one run lists every fault of the stream.
        for (const std::string& fault : check.continuityFaults)
            ADD_FAILURE() << "continuity: " << fault;
        for (const std::string& fault : check.timeFaults)
            ADD_FAILURE() << "time: " << fault;

        // ffprobe finds the file's streams, and their times go forward across the loops.
        const std::string capture =
            (folder.Path() / ("received_" + std::to_string(i) + ".ts")).string();
        testing::WriteBytes(capture, received);
        // The fixture goes through the same ffprobe call, so the capture is measured against what
        // ffprobe finds in the file itself.
        const auto own_times = FfprobePacketTimes(testing::FixturePath(channels[i].fixture));
        const auto times = FfprobePacketTimes(capture);
        ASSERT_EQ(times.size(), own_times.size());
        for (const auto& [stream, list] : times) {
            // More packets than one pass holds, checked per stream: each has to go on after the
            // loop point, not just the file as a whole.
            EXPECT_GT(list.size(), own_times.at(stream).size()) << "stream " << stream;
            // Strictly rising: a time repeated or set back at a loop point fails here.
            for (std::size_t k = 1; k < list.size(); ++k)
                ASSERT_GT(list[k], list[k - 1]) << "stream " << stream << " packet " << k;
        }
    }
}

TEST(Streaming, ChannelListSendsEachFileOnceAsItIs) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    TempFolder folder;
    std::filesystem::create_directories(folder.Path() / "clips");
    // One with a partial packet at its end (left out), one without PCR (sent at the default
    // rate).
    Bytes withTail = testing::ReadBytes(testing::FixturePath("h264_cropped.ts"));
    // The size before the tail is added, used below to cut the expected bytes out again.
    const std::size_t whole = withTail.size();
    // 100 bytes, less than a packet. The value is the sync byte of transport packets, so the tail
    // looks like the start of one and still has to be left out.
    withTail.insert(withTail.end(), 100, 0x47);
    testing::WriteBytes((folder.Path() / "clips" / "cropped.ts").string(), withTail);
    std::filesystem::copy_file(testing::FixturePath("dvbsub_depths.ts"),
                               folder.Path() / "clips" / "subtitles.ts");
    const std::filesystem::path list = folder.Path() / "channels.m3u";
    std::ofstream(list)
        << "#EXTM3U\n"
           "#EXTINF:1,Cropped\n#EXTSRC:clips/cropped.ts\nudp://@239.77.1.1:5002\n"
           "#EXTINF:2,Subtitles\n#EXTSRC:clips/subtitles.ts\nudp://@239.77.1.2:5002\n"
           "#EXTINF:3,Elsewhere\nudp://@239.77.1.3:5002\n";

    GroupReceiver cropped("239.77.1.1", 5002);
    GroupReceiver subtitles("239.77.1.2", 5002);
    ASSERT_TRUE(cropped.Ready() && subtitles.Ready());
    // With --once the program ends by itself after one pass of each file, so no time limit is
    // given.
    StreamProgram program({"--once", "--playlist", list.string()});
    ASSERT_EQ(testing::ReceiveUntilExit(program, {&cropped, &subtitles}), 0) << program.Output();
    const std::string output = program.Output();
    EXPECT_NE(output.find("line 9: udp://@239.77.1.3:5002 has no #EXTSRC"), std::string::npos)
        << output;
    EXPECT_NE(output.find("not a whole packet"), std::string::npos) << output;
    EXPECT_NE(output.find("has no PCR"), std::string::npos) << output;
    EXPECT_NE(output.find("Stopped (every file was sent)"), std::string::npos) << output;

    const Bytes croppedFile(withTail.begin(),
                            withTail.begin() + static_cast<std::ptrdiff_t>(whole));
    // Equal bytes mean that nothing was lost, reordered or rewritten: a single pass leaves time
    // stamps and counters as they are in the file.
    EXPECT_EQ(cropped.Bytes(), croppedFile);
    // Rounds up to whole datagrams of 7 packets, the last of which may be shorter. 15 packets give
    // (15 + 6) / 7 = 3 datagrams, of 7, 7 and 1.
    EXPECT_EQ(cropped.Datagrams().size(), (whole / 188 + 6) / 7);
    EXPECT_EQ(subtitles.Bytes(), testing::ReadBytes(testing::FixturePath("dvbsub_depths.ts")));
}

// The parameter is the number of the signal to send.
class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, EndsTheProgramCleanly) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    GroupReceiver receiver("239.77.2.1", 5003);
    // Neither --once nor --seconds is given, so the signal has to be what ends the program.
    StreamProgram program({testing::FixturePath("h264_small.ts"), "udp://@239.77.2.1:5003"});
    ASSERT_TRUE(program.Started());
    // Running once datagrams arrive.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waiting for a datagram makes sure the signal meets a program that is sending. One that is
    // still starting could be killed by the signal's default action, which Wait() reports as -1.
    while (receiver.Datagrams().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The receiver has no thread of its own; datagrams show up only when it is drained.
        receiver.Drain();
    }
    ASSERT_FALSE(receiver.Datagrams().empty()) << program.Output();
    program.Signal(GetParam());
    // 0 means a normal exit: a program that died of the signal would give -1, as would one still
    // running after 2 s.
    EXPECT_EQ(program.Wait(std::chrono::seconds(2)), 0) << program.Output();
    EXPECT_NE(program.Output().find(GetParam() == SIGINT ? "Stopped (interrupted)"
                                                         : "Stopped (terminated)"),
              std::string::npos)
        << program.Output();
}

// Both signals end with status 0, so the printed reason is what tells them apart.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGINT ? std::string("Interrupt")
                                                         : std::string("Terminate");
                         });

// One command line, the exit status it must give and a piece of the message; a piece, because
// messages may contain paths that differ from run to run.
struct BadInputCase {
    const char* name;
    std::vector<std::string> arguments;  // FIXTURE, FOLDER and URL stand for paths and a group
    int exitStatus;
    const char* message;
};

// Shows a failed case by its name in GoogleTest's output instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const BadInputCase& c) {
    return out << c.name;
}

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, RefusedWithItsExitStatusAndReason) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    const BadInputCase& c = GetParam();
    TempFolder folder;
    // A file of 192-byte packets: each packet of a fixture behind a 4-byte time code.
    const Bytes fixture = testing::ReadBytes(testing::FixturePath("h264_small.ts"));
    Bytes timeCoded;
    // Relies on the fixture being a whole number of 188-byte packets; a partial one at the end
    // would be read past the end of the file's bytes.
    for (std::size_t at = 0; at < fixture.size(); at += 188) {
        timeCoded.insert(timeCoded.end(), 4, 0x00);
        timeCoded.insert(timeCoded.end(), fixture.begin() + static_cast<std::ptrdiff_t>(at),
                         fixture.begin() + static_cast<std::ptrdiff_t>(at + 188));
    }
    testing::WriteBytes((folder.Path() / "timecoded.m2ts").string(), timeCoded);
    // A valid list whose one channel has no source, so that it is read without error and yet
    // leaves nothing to send.
    std::ofstream(folder.Path() / "empty.m3u") << "#EXTM3U\n#EXTINF:1,A\nudp://@239.77.3.1:5004\n";

    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) {
        if (argument == "FIXTURE")
            arguments.push_back(testing::FixturePath("h264_small.ts"));
        else if (argument == "URL")
            arguments.push_back("udp://@239.77.3.1:5004");
        else if (argument.starts_with("FOLDER/"))
            arguments.push_back((folder.Path() / argument.substr(7)).string());
        else
            arguments.push_back(argument);
    }
    const testing::ProgramResult result = testing::RunStreamProgram(arguments);
    // The output is shown on failure, since the status alone does not tell which check refused the
    // input.
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        BadInputCase{"NoChannel", {}, 2, "no channel to send"},
        BadInputCase{
            "MissingFile", {"FOLDER/missing.ts", "URL"}, 1, "cannot read " /* the path follows */},
        BadInputCase{"FolderAsFile", {"FOLDER/", "URL"}, 1, "not a regular file"},
        BadInputCase{"NotATransportStream",
                     {std::string(VELVICA_STREAM_FIXTURES) + "/README.md", "URL"},
                     3,
                     "not an MPEG transport stream"},
        BadInputCase{"TimeCodedPackets", {"FOLDER/timecoded.m2ts", "URL"}, 3, "192-byte packets"},
        BadInputCase{
            "UnicastDestination", {"FIXTURE", "udp://10.1.2.3:1234"}, 2, "not a multicast group"},
        BadInputCase{"NoPort", {"FIXTURE", "udp://@239.77.3.1"}, 2, "no port"},
        BadInputCase{"FileWithoutDestination", {"FIXTURE"}, 2, "has no partner"},
        BadInputCase{"DestinationFirst", {"URL", "FIXTURE"}, 2, "expected FILE before"},
        BadInputCase{"SameDestinationTwice",
                     {"FIXTURE", "URL", "FIXTURE", "URL"},
                     2,
                     "given to more than one channel"},
        BadInputCase{"InterfaceNotOnThisMachine",
                     {"--interface", "10.255.0.1", "FIXTURE", "URL"},
                     4,
                     "cannot send through the interface 10.255.0.1"},
        BadInputCase{"InterfaceNotAnAddress",
                     {"--interface", "lo", "FIXTURE", "URL"},
                     2,
                     "not an IPv4 address"},
        BadInputCase{"TtlOutOfRange", {"--ttl", "256", "FIXTURE", "URL"}, 2, "--ttl"},
        BadInputCase{"RateTooLow", {"--rate", "5", "FIXTURE", "URL"}, 2, "--rate"},
        BadInputCase{"MissingChannelList", {"--playlist", "FOLDER/missing.m3u"}, 1, "cannot read"},
        BadInputCase{"NotAChannelList", {"--playlist", "FIXTURE"}, 2, "no #EXTM3U"},
        BadInputCase{"ChannelListWithoutSources",
                     {"--playlist", "FOLDER/empty.m3u"},
                     2,
                     "no channel to send"}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velvica::stream
