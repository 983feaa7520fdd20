// The demo end to end, as scripts/play runs it: the small line-up of scripts/make-demo (made
// once into the build folder), velvica-stream sending it through loopback inside the private
// network namespace of tests/support, and `velvica --config` on the line-up under an Xvfb of its
// own. The main menu shows; Enter plays the first channel, whose picture keeps moving for 20 s
// (across the point where velvica-stream loops its 12 s clip); Down zaps to another channel;
// F7 records it into the folder that the demo's settings name (F7 again stops it); closing the
// window ends the player with exit code 0, and the streamer has kept running throughout.
//
// When a step fails, the scratch folder is kept with the last screenshot (last.ppm) and the
// programs' output.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/demo/demo_session.h"
#include "tests/player_e2e/screen_checks.h"
#include "tests/support/private_network.h"

namespace velvica::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The picture area of the television page, inside the overlays.
constexpr Area kPictureArea{0.15, 0.2, 0.85, 0.8};

// How long the picture is watched, and how often.
constexpr auto kWatch = seconds(20);
constexpr auto kWatchInterval = seconds(1);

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

DemoFolders Folders() {
    const char* source = std::getenv("VELVICA_SOURCE_DIR");
    DemoFolders folders;
    folders.source = source != nullptr && *source != '\0' ? source : VELVICA_SOURCE_TREE;
    folders.build = VELVICA_BUILD_DIR;
    folders.lineup = folders.build / "tests/demo-small";
    return folders;
}

// The size of everything in `folder`.
std::uintmax_t RecordedBytes(const fs::path& folder) {
    std::uintmax_t bytes = 0;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        bytes += entry.is_regular_file(error) ? entry.file_size(error) : 0;
    return bytes;
}

bool Moving(const Screenshot& previous, const Screenshot& current) {
    return ChangedShare(previous, current, kPictureArea) > 0.005;
}

TEST(Demo, MenuMovingPictureZappingRecordingAndCleanExit) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    for (const char* program : {"Xvfb", "ffmpeg"}) {
        if (!OnPath(program))
            GTEST_SKIP() << program << " is not installed; scripts/setup installs it";
    }
    DemoFolders folders = Folders();
    char scratch[] = "/tmp/velvica-demo-XXXXXX";
    ASSERT_NE(::mkdtemp(scratch), nullptr);
    folders.scratch = scratch;

    const std::string made = MakeLineup(folders, /*small=*/true, seconds(120));
    ASSERT_EQ(made, "");
    // What earlier runs recorded goes; the folder itself is the line-up's.
    const fs::path recordings = folders.lineup / "recordings";
    for (const fs::directory_entry& entry : fs::directory_iterator(recordings))
        fs::remove_all(entry.path());
    {
        DemoSession session(folders, 1024, 768);
        ASSERT_TRUE(session.Window().has_value()) << "no window \"Velvica\"\n"
                                                  << session.Diagnostics();

        // The main menu, drawn and steady.
        const std::optional<Screenshot> menu = session.WaitForScreen(
            [](const Screenshot& previous, const Screenshot& current) {
                return LooksLikeMenu(current) && MenuDifference(previous, current) < 0.002;
            },
            seconds(20));
        ASSERT_TRUE(menu.has_value()) << "the main menu did not show\n" << session.Diagnostics();

        // Enter on "TV" plays the first channel: its picture comes and moves.
        ASSERT_TRUE(session.Press("Return"));
        ASSERT_TRUE(session.WaitForScreen(
            [](const Screenshot& previous, const Screenshot& current) {
                return !LooksLikeMenu(current) && Moving(previous, current);
            },
            seconds(20)))
            << "Enter did not bring a moving picture\n"
            << session.Diagnostics();

        // It keeps moving: one screenshot a second, each compared with the one before. A
        // loaded machine may miss a beat; a picture that freezes does not pass.
        int moved = 0;
        int shots = 0;
        std::optional<Screenshot> previous = session.Capture();
        const auto end = std::chrono::steady_clock::now() + kWatch;
        while (std::chrono::steady_clock::now() < end && session.Player().Running()) {
            std::this_thread::sleep_for(kWatchInterval);
            std::optional<Screenshot> current = session.Capture();
            if (!previous || !current)
                continue;
            ++shots;
            moved += Moving(*previous, *current) && !LooksLikeMenu(*current) ? 1 : 0;
            previous = std::move(current);
        }
        EXPECT_GE(shots, 15) << session.Diagnostics();
        EXPECT_GE(moved, shots - 2)
            << moved << " of " << shots << " screenshots a second apart differed\n"
            << session.Diagnostics();
        EXPECT_TRUE(session.Streamer().Running()) << session.Diagnostics();

        // Down: another channel (from the first, the list's last: 7, the Mandelbrot set), no
        // longer channel 1's test pattern.
        ASSERT_EQ(ClassifyPicture(*previous), TestPicture::kRedFirstBar) << session.Diagnostics();
        ASSERT_TRUE(session.Press("Down"));
        EXPECT_TRUE(session.WaitForScreen(
            [](const Screenshot& before, const Screenshot& current) {
                return ClassifyPicture(current) == TestPicture::kNeither &&
                       !LooksLikeMenu(current) && Moving(before, current);
            },
            seconds(15)))
            << "Down did not change to the next channel\n"
            << session.Diagnostics();

        // F7: a recording grows in the folder of the demo's settings; F7 again stops it.
        ASSERT_TRUE(session.Press("F7"));
        std::uintmax_t recorded = 0;
        const auto recordEnd = std::chrono::steady_clock::now() + seconds(15);
        while (recorded < 64 * 1024 && std::chrono::steady_clock::now() < recordEnd) {
            std::this_thread::sleep_for(milliseconds(200));
            recorded = RecordedBytes(recordings);
        }
        EXPECT_GE(recorded, 64u * 1024) << "F7 did not record into " << recordings << "\n"
                                        << session.Diagnostics();
        ASSERT_TRUE(session.Press("F7"));

        // Closing the window ends the player cleanly.
        const std::optional<XWindowId> window = session.Window();
        ASSERT_TRUE(window.has_value()) << "the window has gone\n" << session.Diagnostics();
        session.X().RequestClose(*window);
        const std::optional<int> status = session.Player().WaitExit(seconds(15));
        ASSERT_TRUE(status.has_value()) << "velvica still runs 15 s after its window was closed\n"
                                        << session.Diagnostics();
        EXPECT_EQ(DescribeWaitStatus(*status), "exit code 0") << session.Diagnostics();
    }
    if (!::testing::Test::HasFailure()) {
        std::error_code ignored;
        fs::remove_all(folders.scratch, ignored);
    }
}

}  // namespace
}  // namespace velvica::testing
