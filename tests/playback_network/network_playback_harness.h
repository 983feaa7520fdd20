#pragma once
// What the network playback tests share: the player's parts as the program sets them up
// (the graph's classes registered, the source filter found through the manifest in the
// program folder, the dummy sound driver, an offscreen display), a main window that counts
// the graph's notifications, and the main loop that answers them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/message_target.h"
#include "player/config/player_settings.h"
#include "player/display/display.h"
#include "player/graph/graph_classes.h"
#include "player/graph/playback_graph.h"
#include "player/graph/renderers/video_renderer_diagnostics.h"
#include "player/shell/player_state.h"

namespace velvica::testing {

// A main window: counts the graph's notifications (posted from the graph's threads).
class CountingWindow final : public MessageTarget {
public:
    bool PostMessage(std::uint32_t message, std::uintptr_t, std::intptr_t) override {
        if (message == player::graph::kGraphNotifyMessage)
            ++notifications;
        return true;
    }
    std::atomic<int> notifications{0};
};

// The fixture stream the channels carry.
std::vector<std::uint8_t> ChannelStream();
// Its rate, so that a looping sender sends it in real time.
inline constexpr double kChannelBitsPerSecond = 1.05e6;

class PlayerParts {
public:
    // Points the component layer at the program folder's manifest, selects the dummy sound
    // driver, registers the graph's classes and opens a 720 x 576 offscreen display.
    PlayerParts();
    ~PlayerParts();
    PlayerParts(const PlayerParts&) = delete;
    PlayerParts& operator=(const PlayerParts&) = delete;

    bool Ready() const { return ready_; }

    // The main loop for up to `timeout`: each new notification drains the graph's events,
    // until `done` holds. True when it did.
    bool PumpUntil(player::graph::CPlaybackGraph& graph, const std::function<bool()>& done,
                   std::chrono::milliseconds timeout);

    // The graph was set up and runs (event 800000 was handled).
    static bool Running(const player::graph::CPlaybackGraph& graph);
    // What the current renderer counted (zeroes without one).
    static player::graph::VideoRendererCounts RendererCounts(
        const player::graph::CPlaybackGraph& graph);

    player::PlayerState state;
    config::PlayerSettings settings;
    CountingWindow window;
    std::atomic<int> framesReady{0};
    std::unique_ptr<player::display::Display> display;

private:
    std::unique_ptr<player::graph::GraphClasses> classes_;
    int handled_ = 0;
    bool ready_ = false;
};

}  // namespace velvica::testing
