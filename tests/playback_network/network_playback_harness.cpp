/*
 * Gives the network tests a player with dummy sound and an offscreen display, and drives the
 * graph's events from the test's own thread. The constructor sets the environment and the manifest
 * path before it makes the classes and the display, and marks the parts ready only if both
 * succeeded. PumpUntil then takes the place of a window's message loop, with Running and
 * RendererCounts as typical conditions to wait for.
 */
#include "tests/playback_network/network_playback_harness.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/com/component_paths.h"
#include "tests/media/fixture_path.h"

namespace velvica::testing {
namespace {

std::string ProgramFolder() {
    const char* bin = std::getenv("VELVICA_BIN_DIR");
    return bin != nullptr && *bin != '\0' ? bin : VELVICA_BUILD_BIN_DIR;
}

}  // namespace

std::vector<std::uint8_t> ChannelStream() {
    // Stream buffer iterators copy the bytes raw, without skipping whitespace. A file that does
    // not open gives an empty vector.
    std::ifstream in(test::FixturePath("mpeg2_sd_4x3.ts"), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

PlayerParts::PlayerParts() {
    // Before anything initialises SDL's sound.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    com::SetManifestPath(ProgramFolder() + "/velvica.manifest");
    classes_ = std::make_unique<player::graph::GraphClasses>();

    settings.audlang = "deu";
    settings.dvbcustommixer = false;
    settings.mip = "127.0.0.1";
    player::display::DisplayOptions options;
    options.overscan = false;
    display = std::make_unique<player::display::Display>(state, options);
    // The display already exists at this early return, so the destructor can still call it.
    if (!classes_->Registered() || !display->InitOffscreenDisplay(720, 576))
        return;
    display->SetFrameReadyCallback([this] { ++framesReady; });
    ready_ = true;
}

PlayerParts::~PlayerParts() {
    display->ReleaseDisplay();
}

bool PlayerParts::PumpUntil(player::graph::CPlaybackGraph& graph, const std::function<bool()>& done,
                            std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Read once before handling: a notification that arrives meanwhile changes the counter
        // again and is handled in the next round, or in the next call.
        const int posted = window.notifications.load();
        if (posted != handled_) {
            handled_ = posted;
            graph.HandleGraphEvents();
        }
        // Checked before the deadline, so a condition already met succeeds even with no time left.
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool PlayerParts::Running(const player::graph::CPlaybackGraph& graph) {
    FILTER_STATE state = State_Stopped;
    // A state change still in progress returns a success code other than S_OK and does not count
    // as running.
    return graph.MediaControl() != nullptr && graph.MediaControl()->GetState(0, &state) == S_OK &&
           state == State_Running;
}

player::graph::VideoRendererCounts PlayerParts::RendererCounts(
    const player::graph::CPlaybackGraph& graph) {
    player::graph::VideoRendererCounts counts;
    ComPtr<player::graph::IVideoRendererDiagnostics> diagnostics;
    if (graph.Renderer() != nullptr &&
        SUCCEEDED(ComPtr<IBaseFilter>(graph.Renderer()).As(&diagnostics)))
        diagnostics->GetCounts(&counts);
    return counts;
}

}  // namespace velvica::testing
