#pragma once
// CPushPin: what the filter's three output pins share on top of the media layer's push
// source pin: the stop event that the filter's teardown signals, the source kind the first
// Run copies in, and the wait for frames that ends when the filter stops.

#include <atomic>
#include <cstdint>
#include <string>

#include "filter/input/sample_queue.h"
#include "platform/media/source_stream.h"
#include "platform/sync/event.h"

namespace velvica {

class CPushPin : public CSourceStream {
public:
    // Manual reset, clear until the filter tears its pipeline down.
    Event& StopEvent() { return stop_; }
    void SetSourceKind(std::uint8_t kind) { sourceKind_.store(kind); }
    std::uint8_t SourceKind() const { return sourceKind_.load(); }

    // Quality messages from downstream are not acted on.
    HRESULT Notify(IBaseFilter* sender, Quality quality) override;

protected:
    CPushPin(std::string name, CFilterCore& filter) : CSourceStream(std::move(name), filter) {}
    ~CPushPin() override = default;

    // Waits, 1 ms at a time, until `queue` holds a frame: true then, false once the filter
    // tears down or the pin is being stopped (so that a silent stream never holds up a Stop).
    bool WaitForFrame(const CSampleQueue& queue);

    // Waits for a frame of `queue`, gets the sample's buffer, takes the frame and copies its
    // payload into the sample. S_OK with the frame in `frame`; S_FALSE once the filter stops;
    // a GetPointer failure is written (`pointerError`) and returned.
    HRESULT TakeFrameInto(IMediaSample* sample, CSampleQueue& queue, const char* pointerError,
                          PesFramePtr& frame);

private:
    Event stop_{EventReset::Manual, false};
    std::atomic<std::uint8_t> sourceKind_{0};
};

}  // namespace velvica
