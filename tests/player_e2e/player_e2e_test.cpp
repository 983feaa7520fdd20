// The real `velvica` program end to end: its own Xvfb inside the private network namespace of
// tests/support, two channels sent to multicast groups on loopback (looping fixture streams),
// the configuration in a temporary XDG_CONFIG_HOME, keys typed through XTEST and the window
// read back with XGetImage.
//
// One scenario, in the order a user would go: the main menu shows; Enter plays channel 1 and
// its picture moves; F1 shows the help page and F1 again the menu (with the live preview);
// Enter returns to the picture without tuning anew; Down (list hidden) changes to channel 2;
// typing channel 1's number tunes it back; F7 twice leaves a recording that ffprobe reads as
// channel 1's stream, right in the recording folder although the channel's name holds a "/";
// Esc returns to the menu; closing the window ends the program with exit code 0.
//
// Every wait returns as soon as its condition holds; the limits are generous for a loaded
// machine. When a step fails, the temporary folder is kept with the last screenshot
// (last.ppm) and the program's output (velvica.log).

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/player_e2e/child_process.h"
#include "tests/player_e2e/looping_sender.h"
#include "tests/player_e2e/player_launch.h"
#include "tests/player_e2e/private_x_server.h"
#include "tests/player_e2e/screen_checks.h"
#include "tests/player_e2e/stamped_output.h"
#include "tests/player_e2e/x_client.h"
#include "tests/support/private_network.h"

namespace velvica::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Channel 1: ffmpeg's moving test pattern, H.264 with AAC in LATM. Channel 2: SMPTE bars with
// a small moving inset, MPEG-2 with MPEG audio.
constexpr const char* kChannelOneFixture = "h264_small.ts";
constexpr const char* kChannelTwoFixture = "mpeg2_sd_4x3.ts";
const PlayerChannel kChannelOne{"12", "Eins/HD", "Test", "239.255.42.1", 5400};
const PlayerChannel kChannelTwo{"34", "Zwei", "Test", "239.255.42.2", 5402};

// The picture area of the television page, inside the overlays.
constexpr Area kPictureArea{0.15, 0.2, 0.85, 0.8};

// The source filter's debug text when a channel is tuned.
constexpr const char* kSourcePointed = "Multicast ip address set.";

constexpr auto kWindowTimeout = seconds(30);
constexpr auto kScreenTimeout = seconds(20);
constexpr auto kShotInterval = milliseconds(150);

std::string ProgramFolder() {
    const char* folder = std::getenv("VELVICA_BIN_DIR");
    return folder != nullptr && *folder != '\0' ? folder : VELVICA_BUILD_BIN_DIR;
}

std::string FixturePath(const std::string& name) {
    const char* source = std::getenv("VELVICA_SOURCE_DIR");
    return (source != nullptr ? std::string(source) + "/tests/fixtures/" : "../fixtures/") + name;
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

void WritePpm(const Screenshot& shot, const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(shot.rgb.data()),
              static_cast<std::streamsize>(shot.rgb.size()));
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Everything one run needs, torn down in a safe order.
class Session {
public:
    Session() {
        char folderTemplate[] = "/tmp/velvica-e2e-XXXXXX";
        if (::mkdtemp(folderTemplate) == nullptr)
            throw std::runtime_error("cannot create a temporary folder");
        folder_ = folderTemplate;
        recordings_ = folder_ / "recordings";
        fs::create_directories(recordings_);
        WritePlayerConfig((folder_ / "config").string(),
                          {"mip=127.0.0.1", "recfolder=" + recordings_.string() + "/"},
                          {kChannelOne, kChannelTwo});

        xServer_ = std::make_unique<PrivateXServer>(1024, 768);
        senders_.push_back(std::make_unique<LoopingSender>(FixturePath(kChannelOneFixture),
                                                           kChannelOne.address, kChannelOne.port));
        senders_.push_back(std::make_unique<LoopingSender>(FixturePath(kChannelTwoFixture),
                                                           kChannelTwo.address, kChannelTwo.port));
        x_ = std::make_unique<XClient>(xServer_->Display());
        // Away from the window, so that no hover changes the menu entry.
        x_->MovePointer(1020, 760);

        PlayerStart start;
        start.programFolder = ProgramFolder();
        start.display = xServer_->Display();
        start.configHome = (folder_ / "config").string();
        // SDL's software renderer, presenting straight to the window (no OpenGL texture behind
        // the window's surface): the pixels stay readable and it costs the least on a loaded
        // machine.
        start.environment = {"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0"};
        start.outputFile = (folder_ / "velvica.log").string();
        player_ = StartPlayer(start);
        output_ = std::make_unique<StampedOutput>(player_->StderrFd());
    }

    ~Session() {
        player_.reset();
        if (output_) {
            std::ofstream(folder_ / "velvica.log", std::ios::app) << output_->Text();
            output_.reset();
        }
        x_.reset();
        senders_.clear();
        xServer_.reset();
        if (!::testing::Test::HasFailure()) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }

    XClient& X() { return *x_; }
    ChildProcess& Player() { return *player_; }
    // The program's standard error, with its debug output.
    const StampedOutput& Output() const { return *output_; }
    const fs::path& Recordings() const { return recordings_; }
    // The player's window, found anew when the one found before has gone (SDL may replace the
    // first window of a program while it sets up its renderer).
    std::optional<XWindowId> Window() {
        const std::optional<XWindowId> window =
            window_ ? x_->Refresh(*window_, "Velvica", kWindowTimeout)
                    : x_->WaitForWindow("Velvica", kWindowTimeout);
        window_ = window;
        return window;
    }

    void Press(const std::string& key) {
        const std::optional<XWindowId> window = Window();
        ASSERT_TRUE(window.has_value()) << "the window has gone";
        x_->Focus(*window);
        ASSERT_TRUE(x_->PressKey(key)) << "no key for " << key;
    }

    // Takes screenshots until `condition(previous, current)` holds, or the time is up, or the
    // program has ended. The screenshot that satisfied it, or nothing.
    std::optional<Screenshot> WaitForScreen(
        const std::function<bool(const Screenshot&, const Screenshot&)>& condition,
        std::chrono::milliseconds timeout = kScreenTimeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::optional<Screenshot> previous;
        while (player_->Running()) {
            const std::optional<XWindowId> window = Window();
            std::optional<Screenshot> current;
            if (window)
                current = x_->Capture(*window);
            if (current) {
                if (previous && condition(*previous, *current))
                    return current;
                previous = std::move(current);
                last_ = previous;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(kShotInterval);
        }
        return std::nullopt;
    }

    // What helps to see why a step failed.
    std::string Diagnostics() {
        std::ostringstream text;
        if (!player_->Running())
            text << "velvica ended: " << DescribeWaitStatus(player_->Status().value_or(0)) << "\n";
        if (last_) {
            WritePpm(*last_, folder_ / "last.ppm");
            text << "last screenshot (" << folder_ / "last.ppm"
                 << "): " << ToString(ClassifyPicture(*last_))
                 << (LooksLikeMenu(*last_) ? ", looks like the menu" : "")
                 << (LooksLikeHelpPage(*last_) ? ", looks like the help page" : "") << "\n";
        }
        const std::string output = output_->Text();
        text << "velvica's output (last part; all in " << folder_ / "velvica.log"
             << "):\n"
             << output.substr(output.size() > 3000 ? output.size() - 3000 : 0);
        return text.str();
    }

private:
    fs::path folder_;
    fs::path recordings_;
    std::unique_ptr<PrivateXServer> xServer_;
    std::vector<std::unique_ptr<LoopingSender>> senders_;
    std::unique_ptr<XClient> x_;
    std::unique_ptr<ChildProcess> player_;
    std::unique_ptr<StampedOutput> output_;
    std::optional<XWindowId> window_;
    std::optional<Screenshot> last_;
};

bool Moving(const Screenshot& previous, const Screenshot& current) {
    return ChangedShare(previous, current, kPictureArea) > 0.005;
}

bool ChannelOnePlaying(const Screenshot& previous, const Screenshot& current) {
    return ClassifyPicture(previous) == TestPicture::kRedFirstBar &&
           ClassifyPicture(current) == TestPicture::kRedFirstBar && Moving(previous, current);
}

// The recording files in `folder`, with anything else that is there.
std::vector<fs::path> Entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        entries.push_back(entry.path());
    return entries;
}

std::uintmax_t SizeOf(const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    return error ? 0 : size;
}

// ffprobe's view of a file: one line per section, e.g.
//   stream|codec_name=h264|codec_type=video|id=0x100
//   format|format_name=mpegts
// or nothing when ffprobe does not read it.
std::optional<std::string> Probe(const fs::path& file) {
    const fs::path report = file.parent_path().parent_path() / "ffprobe.txt";
    ChildOptions options;
    options.argv = {"ffprobe",
                    "-v",
                    "quiet",
                    "-show_entries",
                    "format=format_name:stream=codec_name,codec_type,id",
                    "-of",
                    "compact",
                    file.string()};
    options.outputFile = report.string();
    ChildProcess probe(options);
    const std::optional<int> status = probe.WaitExit(seconds(30));
    const std::string text = ReadFile(report);
    if (!status || *status != 0)
        return std::nullopt;
    return text;
}

// Every 188-byte packet of the file starts with the sync byte.
bool WholeTransportPackets(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty() || bytes.size() % 188 != 0)
        return false;
    for (std::size_t at = 0; at < bytes.size(); at += 188) {
        if (bytes[at] != 0x47)
            return false;
    }
    return true;
}

TEST(PlayerEndToEnd, MenuPlaybackHelpZappingDigitsRecordingAndClose) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    for (const char* program : {"Xvfb", "ffmpeg", "ffprobe"}) {
        if (!OnPath(program))
            GTEST_SKIP() << program << " is not installed; scripts/setup installs it";
    }
    if (const std::string problem = ProgramFolderProblem(ProgramFolder()); !problem.empty())
        GTEST_SKIP() << problem;

    Session session;
    ASSERT_TRUE(session.Window().has_value()) << "no window \"Velvica\"\n" << session.Diagnostics();

    // The main menu, drawn and steady, in a window of 724 x 600.
    const std::optional<Screenshot> menu =
        session.WaitForScreen([](const Screenshot& previous, const Screenshot& current) {
            return LooksLikeMenu(current) && MenuDifference(previous, current) < 0.002;
        });
    ASSERT_TRUE(menu.has_value()) << "the main menu did not show\n" << session.Diagnostics();
    EXPECT_EQ(menu->width, 724);
    EXPECT_EQ(menu->height, 600);

    // Enter on "TV": channel 1 plays and its picture moves.
    session.Press("Return");
    ASSERT_TRUE(session.WaitForScreen(ChannelOnePlaying)) << "Enter did not play channel 1\n"
                                                          << session.Diagnostics();

    // F1: the help page; F1 again: the menu, with the playing channel in its preview.
    session.Press("F1");
    ASSERT_TRUE(session.WaitForScreen([](const Screenshot& previous, const Screenshot& current) {
        return LooksLikeHelpPage(previous) && LooksLikeHelpPage(current);
    })) << "F1 did not show the help page\n"
        << session.Diagnostics();
    session.Press("F1");
    ASSERT_TRUE(session.WaitForScreen([&](const Screenshot& previous, const Screenshot& current) {
        return LooksLikeMenu(current) && MenuDifference(*menu, current) < 0.02 &&
               ChangedShare(previous, current, MenuPreviewArea()) > 0.002;
    })) << "F1 on the help page did not return to the menu with a live preview\n"
        << session.Diagnostics();

    // Enter on "TV" while the channel plays: back to its picture, which is not tuned anew (the
    // source filter is not pointed at a group again).
    const std::size_t beforeEnter = session.Output().Size();
    session.Press("Return");
    ASSERT_TRUE(session.WaitForScreen(ChannelOnePlaying)) << "Enter did not return to channel 1\n"
                                                          << session.Diagnostics();
    EXPECT_FALSE(session.Output().Find(kSourcePointed, beforeEnter).has_value())
        << "Enter on \"TV\" tuned the playing channel anew";

    // Down with the list hidden: channel 2 (after the short deferral).
    session.Press("Down");
    ASSERT_TRUE(session.WaitForScreen([](const Screenshot& previous, const Screenshot& current) {
        return ClassifyPicture(previous) == TestPicture::kGreyFirstBar &&
               ClassifyPicture(current) == TestPicture::kGreyFirstBar;
    })) << "Down did not change to channel 2\n"
        << session.Diagnostics();

    // Channel 1's number typed: it is tuned a second after the last digit.
    for (char digit : kChannelOne.number)
        session.Press(std::string(1, digit));
    ASSERT_TRUE(session.WaitForScreen(ChannelOnePlaying))
        << "typing " << kChannelOne.number << " did not tune channel 1\n"
        << session.Diagnostics();

    // F7: a recording of channel 1 starts; F7 again stops it.
    session.Press("F7");
    std::vector<fs::path> entries;
    const auto recordDeadline = std::chrono::steady_clock::now() + kScreenTimeout;
    while (std::chrono::steady_clock::now() < recordDeadline) {
        entries = Entries(session.Recordings());
        if (entries.size() == 1 && SizeOf(entries[0]) >= 64 * 1024)
            break;
        std::this_thread::sleep_for(milliseconds(100));
    }
    ASSERT_EQ(entries.size(), 1u) << "F7 left no single entry in the recording folder\n"
                                  << session.Diagnostics();
    const fs::path recording = entries[0];
    ASSERT_GE(SizeOf(recording), 64u * 1024) << "the recording " << recording << " does not grow";
    session.Press("F7");
    // Stopped: the file stops growing while the channel is still sent.
    std::uintmax_t before = SizeOf(recording);
    bool stopped = false;
    const auto stopDeadline = std::chrono::steady_clock::now() + kScreenTimeout;
    while (!stopped && std::chrono::steady_clock::now() < stopDeadline) {
        std::this_thread::sleep_for(milliseconds(1500));
        const std::uintmax_t now = SizeOf(recording);
        stopped = now == before;
        before = now;
    }
    EXPECT_TRUE(stopped) << "the second F7 did not stop the recording";

    // Right in the recording folder, named after the channel, read as channel 1's stream.
    EXPECT_TRUE(fs::is_regular_file(recording)) << recording;
    EXPECT_EQ(Entries(session.Recordings()).size(), 1u);
    const std::string name = recording.filename().string();
    EXPECT_EQ(name.rfind("Eins", 0), 0u) << name;
    EXPECT_TRUE(name.ends_with(".ts.mpg")) << name;
    EXPECT_TRUE(WholeTransportPackets(recording)) << recording;
    const std::optional<std::string> probe = Probe(recording);
    ASSERT_TRUE(probe.has_value()) << "ffprobe does not read " << recording;
    EXPECT_NE(probe->find("format|format_name=mpegts"), std::string::npos) << *probe;
    EXPECT_NE(probe->find("stream|codec_name=h264|codec_type=video|id=0x100"), std::string::npos)
        << *probe;

    // Esc: the main menu.
    session.Press("Escape");
    ASSERT_TRUE(session.WaitForScreen([&](const Screenshot&, const Screenshot& current) {
        return LooksLikeMenu(current) && MenuDifference(*menu, current) < 0.02;
    })) << "Esc did not return to the menu\n"
        << session.Diagnostics();

    // Closing the window ends the program cleanly.
    const std::optional<XWindowId> window = session.Window();
    ASSERT_TRUE(window.has_value()) << "the window has gone\n" << session.Diagnostics();
    session.X().RequestClose(*window);
    const std::optional<int> status = session.Player().WaitExit(seconds(15));
    ASSERT_TRUE(status.has_value()) << "velvica still runs 15 s after its window was closed\n"
                                    << session.Diagnostics();
    EXPECT_EQ(DescribeWaitStatus(*status), "exit code 0") << session.Diagnostics();
}

}  // namespace
}  // namespace velvica::testing
