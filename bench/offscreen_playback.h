#pragma once
// OffscreenPlayback: one transport stream file played through the player's graph as the player
// builds it (the source filter reading the file at about the stream's own rate, the decoders,
// the audio renderer on SDL's audio driver as the clock, the video renderer with the player's
// presenter) into an offscreen display that the caller composes on its own thread, as the
// player's main loop does. The benchmarks that play from a file share it.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/com/com_ptr.h"
#include "platform/window/message_target.h"
#include "player/config/player_settings.h"
#include "player/display/display.h"
#include "player/graph/graph_classes.h"
#include "player/graph/playback_graph.h"
#include "player/graph/renderers/video_renderer_diagnostics.h"
#include "player/shell/player_state.h"

namespace velvica::bench {

class OffscreenPlayback {
public:
    // `file` is played whatever address the graph tunes; the display is width x height.
    OffscreenPlayback(std::string file, std::int32_t width, std::int32_t height);
    // Shuts the graph down, then releases the display and the source filter's class.
    ~OffscreenPlayback();
    OffscreenPlayback(const OffscreenPlayback&) = delete;
    OffscreenPlayback& operator=(const OffscreenPlayback&) = delete;

    // Registers the classes, opens the display and the channel. Empty when playback started,
    // otherwise what failed (the object is then only fit to be destroyed).
    std::string Open();

    // Lets the graph handle the notifications posted since the last call.
    void HandleGraphEvents();
    // Composes a frame when the display has a new picture; true when it did.
    bool ComposeIfReady();

    player::graph::CPlaybackGraph& Graph() { return *graph_; }
    player::graph::IVideoRendererDiagnostics& Diagnostics() { return *diagnostics_; }
    player::PlayerState& State() { return state_; }

private:
    // The main window: counts the graph's notifications.
    class NotifyWindow final : public MessageTarget {
    public:
        bool PostMessage(std::uint32_t message, std::uintptr_t, std::intptr_t) override;
        std::atomic<int> notifications{0};
    };

    std::string file_;
    std::int32_t width_;
    std::int32_t height_;
    player::graph::GraphClasses classes_;
    std::uint32_t sourceCookie_ = 0;
    player::PlayerState state_;
    config::PlayerSettings settings_;
    player::display::Display display_;
    bool displayOpen_ = false;
    std::atomic<bool> frameReady_{false};
    NotifyWindow window_;
    int handled_ = 0;
    std::optional<player::graph::CPlaybackGraph> graph_;
    ComPtr<player::graph::IVideoRendererDiagnostics> diagnostics_;
};

}  // namespace velvica::bench
