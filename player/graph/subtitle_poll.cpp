#include "player/graph/subtitle_poll.h"

#include <system_error>
#include <utility>
#include <vector>

#include "platform/sync/event.h"
#include "platform/sync/thread.h"

namespace velvica::player::graph {
namespace {

constexpr std::uint32_t kDefaultStopWaitMs = 5000;

}  // namespace

// What the thread uses; it keeps a share, so a thread left running past Stop touches nothing
// that is gone (the player state lives as long as the program).
struct SubtitlePoller::Shared {
    Shared(ComPtr<IUdpMulticast> c, PlayerState& s) : control(std::move(c)), state(s) {}

    Event stop{EventReset::Manual};
    Event finished{EventReset::Manual};
    ComPtr<IUdpMulticast> control;
    PlayerState& state;
};

SubtitlePoller::~SubtitlePoller() {
    Stop(kDefaultStopWaitMs);
}

bool SubtitlePoller::Start(ComPtr<IUdpMulticast> control, PlayerState& state) {
    if (shared_ || !control) {
        return false;
    }
    auto shared = std::make_shared<Shared>(std::move(control), state);
    try {
        thread_ = std::thread([shared] {
            Thread::SetCurrentName("subtitle poll");
            // One buffer for the thread's whole life.
            std::vector<std::uint8_t> frame(kSubtitleFrameBytes);
            while (shared->stop.Wait(0) != WAIT_OBJECT_0) {
                const HRESULT answer = shared->control->GetSubtitleFrame(frame.data());
                if (answer == kSubtitleFrameNew) {
                    shared->state.UploadSubtitlePicture(frame.data(), true);
                } else if (answer == kSubtitleFrameNone) {
                    shared->state.WithDisplay([](DisplayState& d) { d.subtitleVisible = false; });
                }
                // Sleeps between polls, but wakes at once to end.
                shared->stop.Wait(kSubtitlePollIntervalMs);
            }
            shared->finished.Set();
        });
    } catch (const std::system_error&) {
        return false;
    }
    shared_ = std::move(shared);
    return true;
}

bool SubtitlePoller::Stop(std::uint32_t timeoutMs) {
    if (!shared_) {
        return true;
    }
    shared_->stop.Set();
    const bool ended = shared_->finished.Wait(timeoutMs) == WAIT_OBJECT_0;
    if (ended) {
        thread_.join();
    } else {
        thread_.detach();
    }
    shared_.reset();
    return ended;
}

}  // namespace velvica::player::graph
