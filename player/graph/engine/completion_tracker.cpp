// CompletionTracker: counting the renderers' end-of-stream reports of one run.

#include "player/graph/engine/completion_tracker.h"

#include <algorithm>
#include <chrono>

#include "platform/media/pin_interfaces.h"
#include "platform/sync/waitable.h"
#include "player/graph/graph_interfaces.h"

namespace velvica::player::graph {

// Counts end-of-stream reports for one run and wakes waiting threads when the run is settled. Arm
// starts a run, RendererCompleted or Abort settles it, and Disarm ends it. All state is guarded by
// one lock, and waiters are notified after it is released. Arm and Disarm also raise a generation
// number, by which Wait knows that its run is over.
void CompletionTracker::Arm(int renderers) {
    {
        std::lock_guard hold(lock_);
        armed_ = true;
        expected_ = std::max(renderers, 1);
        reported_ = 0;
        done_ = false;
        code_ = 0;
        ++generation_;
    }
    changed_.notify_all();
}

void CompletionTracker::Disarm() {
    {
        std::lock_guard hold(lock_);
        armed_ = false;
        done_ = false;
        ++generation_;
    }
    changed_.notify_all();
}

bool CompletionTracker::RendererCompleted() {
    {
        std::lock_guard hold(lock_);
        if (!armed_ || done_)
            return false;
        // With 2 expected, the first report makes 1 and returns false; the second makes 2 and
        // settles the run.
        if (++reported_ < expected_)
            return false;
        done_ = true;
        code_ = EC_COMPLETE;
    }
    changed_.notify_all();
    return true;
}

bool CompletionTracker::Abort(std::int32_t code) {
    {
        std::lock_guard hold(lock_);
        if (!armed_)
            return false;
        // The first outcome stands: an abort after completion, or a second abort, still returns
        // true but leaves the code unchanged.
        if (!done_) {
            done_ = true;
            code_ = code;
        }
    }
    changed_.notify_all();
    return true;
}

HRESULT CompletionTracker::Wait(std::uint32_t timeoutMs, std::int32_t* code) {
    if (code == nullptr)
        return E_POINTER;
    std::unique_lock hold(lock_);
    if (!armed_)
        return VFW_E_WRONG_STATE;
    const std::uint64_t generation = generation_;
    // Comparing generations catches a stop followed by a new Arm before this thread wakes, when
    // `armed_` alone would look unchanged.
    const auto settled = [&] { return done_ || generation_ != generation; };
    if (timeoutMs == INFINITE) {
        changed_.wait(hold, settled);
    } else if (!changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), settled)) {
        return E_ABORT;
    }
    // A result from a later run is not reported to a waiter of an earlier one.
    if (generation_ != generation || !done_)
        return VFW_E_WRONG_STATE;
    *code = code_;
    return S_OK;
}

}  // namespace velvica::player::graph
