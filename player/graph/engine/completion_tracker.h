#pragma once
// CompletionTracker: whether every renderer of a playing graph reached the end of its stream.
// The graph arms it with the number of renderers when it leaves Stopped; each renderer's
// EC_COMPLETE counts one, and the one that completes the set is the graph's own EC_COMPLETE.
// An abort (EC_ERRORABORT, EC_USERABORT) ends the wait at once with its code.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/com/hresult.h"

namespace velvica::player::graph {

class CompletionTracker {
public:
    CompletionTracker() = default;
    CompletionTracker(const CompletionTracker&) = delete;
    CompletionTracker& operator=(const CompletionTracker&) = delete;

    // A new run with `renderers` renderers to hear from (at least one report is waited for).
    void Arm(int renderers);
    // The graph stopped: nothing is awaited, and waiters return.
    void Disarm();
    // One renderer reported the end of its stream. True when this report completes the set
    // (exactly once per run); false before, after, and while disarmed.
    bool RendererCompleted();
    // Ends the wait with `code`; false while disarmed.
    bool Abort(std::int32_t code);
    // S_OK with the code (EC_COMPLETE or the abort's) once complete; E_ABORT after
    // `timeoutMs` (INFINITE: no limit); VFW_E_WRONG_STATE while disarmed or when the graph
    // stops during the wait.
    HRESULT Wait(std::uint32_t timeoutMs, std::int32_t* code);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool armed_ = false;
    int expected_ = 0;
    int reported_ = 0;
    bool done_ = false;
    std::int32_t code_ = 0;
    std::uint64_t generation_ = 0;  // counts Arm and Disarm, so a wait sees a stop
};

}  // namespace velvica::player::graph
