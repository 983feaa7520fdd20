#pragma once
// The subtitle poll thread: while the player mixes DVB subtitles itself, a thread asks the
// source filter every 100 ms for a new subtitle picture, uploads each new one and shows it,
// and hides the overlay when the filter says the page has ended.

#include <cstdint>
#include <memory>
#include <thread>

#include "filter/shell/udp_multicast.h"
#include "platform/com/com_ptr.h"
#include "player/shell/player_state.h"

namespace velvica::player::graph {

inline constexpr std::uint32_t kSubtitlePollIntervalMs = 100;

class SubtitlePoller {
public:
    SubtitlePoller() = default;
    // Stops a running thread (see Stop, with the usual bound).
    ~SubtitlePoller();
    SubtitlePoller(const SubtitlePoller&) = delete;
    SubtitlePoller& operator=(const SubtitlePoller&) = delete;

    // Starts polling `control` into `state`. False (and nothing changes) when a thread of this
    // poller is already there or none could be made.
    bool Start(ComPtr<IUdpMulticast> control, PlayerState& state);
    // Tells the thread to end and waits up to `timeoutMs` for it. A thread that has not ended
    // by then is left to end on its own (it holds what it uses). False when it had not ended.
    bool Stop(std::uint32_t timeoutMs);
    bool Running() const { return static_cast<bool>(shared_); }

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace velvica::player::graph
