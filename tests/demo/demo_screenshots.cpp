// demo-screenshots: the README's pictures of the demo, taken from the real player. It plays the
// full demo line-up as scripts/play does (velvica-stream, then velvica --config on the line-up)
// under an Xvfb of its own, types keys through XTEST and saves the player's window as PNG:
//
//   demo-playing.png       channel 1 with the information bar and English subtitles
//   demo-channel-list.png  the channel list (G) of the group "All"
//   demo-subtitles.png     channel 3 (1080i) after S twice: the German subtitles
//   demo-menu.png          the main menu with the playing channel in its preview
//
// Usage: demo-screenshots [--lineup DIR] [--out DIR]
// The line-up is made with scripts/make-demo when it is not there yet. Like the tests, the
// program sends its multicast inside a private network namespace when it may create one, and
// otherwise through the loopback interface with TTL 0.

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/demo/demo_session.h"
#include "tests/player_e2e/screen_checks.h"
#include "tests/support/network_namespace.h"
#include "tools/dvbsub_encoder/rgba_png.h"

namespace {

namespace fs = std::filesystem;
using namespace velvica::testing;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Subtitle text as the demo draws it: thin strokes of the text colour with the black outline
// close on both sides, in the lower part of the window. `yellow`: the English subtitles, else
// the German (white) ones.
bool ShowsSubtitles(const Screenshot& shot, bool yellow) {
    constexpr int kReach = 5;
    auto text = [yellow](const std::uint8_t* p) {
        return yellow ? p[0] > 200 && p[1] > 190 && p[2] < 90
                      : p[0] > 225 && p[1] > 225 && p[2] > 225;
    };
    auto outline = [](const std::uint8_t* p) { return p[0] < 40 && p[1] < 40 && p[2] < 40; };
    auto outlineWithin = [&](int x, int y, int step) {
        for (int d = 1; d <= kReach; ++d) {
            if (outline(shot.At(x + step * d, y)))
                return true;
        }
        return false;
    };
    int found = 0;
    for (int y = shot.height * 6 / 10; y < shot.height * 95 / 100; ++y) {
        for (int x = shot.width / 10; x < shot.width * 9 / 10; ++x) {
            if (text(shot.At(x, y)) && outlineWithin(x, y, -1) && outlineWithin(x, y, 1))
                ++found;
        }
    }
    return found > 150;
}

bool SavePng(const Screenshot& shot, const fs::path& path) {
    std::vector<std::uint8_t> rgba;
    rgba.reserve(shot.rgb.size() / 3 * 4);
    for (std::size_t i = 0; i < shot.rgb.size(); i += 3) {
        rgba.insert(rgba.end(), {shot.rgb[i], shot.rgb[i + 1], shot.rgb[i + 2], 255});
    }
    std::string error;
    if (!velvica::png::WriteRgbaPng(path, rgba.data(), shot.width, shot.height, error)) {
        std::fprintf(stderr, "demo-screenshots: %s\n", error.c_str());
        return false;
    }
    std::printf("demo-screenshots: %s\n", path.c_str());
    return true;
}

// The steps; false (with a message) when one fails.
bool TakeScreenshots(DemoSession& session, const fs::path& out) {
    auto fail = [&](const char* what) {
        std::fprintf(stderr, "demo-screenshots: %s\n%s\n", what, session.Diagnostics().c_str());
        return false;
    };
    auto moving = [](const Screenshot& a, const Screenshot& b) {
        return !LooksLikeMenu(b) && ChangedShare(a, b, Area{0.15, 0.2, 0.85, 0.8}) > 0.005;
    };
    auto subtitles = [](bool yellow) {
        return
            [yellow](const Screenshot&, const Screenshot& b) { return ShowsSubtitles(b, yellow); };
    };

    if (!session.WaitForScreen(
            [](const Screenshot&, const Screenshot& current) { return LooksLikeMenu(current); },
            seconds(30)))
        return fail("the main menu did not show");

    // Channel 1; once the information bar of the tuning has gone, O shows it for good.
    session.Press("Return");
    if (!session.WaitForScreen(moving, seconds(20)))
        return fail("Enter did not bring a moving picture");
    std::this_thread::sleep_for(milliseconds(6500));
    session.Press("o");
    std::optional<Screenshot> shot = session.WaitForScreen(subtitles(true), seconds(10));
    if (!shot || !SavePng(*shot, out / "demo-playing.png"))
        return fail("no English subtitles on channel 1");

    // The channel list of the group "All", with the information bar hidden.
    session.Press("o");
    session.Press("g");
    std::this_thread::sleep_for(milliseconds(1500));
    shot = session.Capture();
    if (!shot || !SavePng(*shot, out / "demo-channel-list.png"))
        return fail("no channel list");
    session.Press("g");

    // Channel 3 by its number, then S twice (English, none, German); once the information bar
    // that S shows has gone, the German subtitles.
    session.Press("3");
    std::this_thread::sleep_for(seconds(4));
    session.Press("s");
    session.Press("s");
    std::this_thread::sleep_for(milliseconds(2500));
    shot = session.WaitForScreen(subtitles(false), seconds(10), milliseconds(100));
    if (!shot || !SavePng(*shot, out / "demo-subtitles.png"))
        return fail("no German subtitles on channel 3 after S");

    // Esc: the menu, with channel 3 in the preview.
    session.Press("Escape");
    std::this_thread::sleep_for(seconds(2));
    shot = session.Capture();
    if (!shot || !LooksLikeMenu(*shot) || !SavePng(*shot, out / "demo-menu.png"))
        return fail("Esc did not show the menu");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"demo-screenshots: the README's pictures of the demo, from the real player"};
    DemoFolders folders;
    folders.source = VELVICA_SOURCE_TREE;
    folders.build = VELVICA_BUILD_DIR;
    folders.lineup = folders.build / "demo";
    fs::path out = folders.source / "docs/screenshots";
    app.add_option("--lineup", folders.lineup, "The demo line-up (made when missing)");
    app.add_option("--out", out, "Where the pictures go");
    CLI11_PARSE(app, argc, argv);

    if (!EnterPrivateNetwork()) {
        std::printf(
            "demo-screenshots: no private network namespace (%s); sending through "
            "loopback\n",
            PrivateNetworkProblem().c_str());
    }
    char scratch[] = "/tmp/velvica-demo-shots-XXXXXX";
    if (::mkdtemp(scratch) == nullptr) {
        std::perror("demo-screenshots: mkdtemp");
        return 1;
    }
    folders.scratch = scratch;
    if (const std::string made = MakeLineup(folders, false, seconds(600)); !made.empty()) {
        std::fprintf(stderr, "demo-screenshots: %s\n", made.c_str());
        return 1;
    }
    fs::create_directories(out);
    bool done = false;
    {
        DemoSession session(folders, 1024, 768);
        done = TakeScreenshots(session, out);
    }
    if (done) {
        std::error_code ignored;
        fs::remove_all(folders.scratch, ignored);
    }
    return done ? 0 : 1;
}
