#pragma once
// CSourceStream: the output pin of a push source. While its filter is active a streaming
// thread of its own takes a buffer, lets the pin fill it (FillBuffer) and delivers it
// downstream, again and again:
//
// - FillBuffer S_OK: the sample is delivered; a Deliver answer other than S_OK (downstream
//   wants no more, or failed) ends the stream.
// - FillBuffer S_FALSE: the end of the stream: end-of-stream goes downstream.
// - FillBuffer error: end-of-stream goes downstream and the filter posts EC_ERRORABORT with
//   the error.
// - No buffer (the allocator was decommitted): the stream ends.
//
// The thread starts when the filter pauses from Stopped (Active) and is joined when it stops
// (Inactive); Pause and Run in between do not touch it. Inactive first raises the stop
// request, then decommits the allocator (which wakes a thread waiting for a buffer), then
// waits for the thread. A FillBuffer waiting for data must watch the stop request
// (StopRequested, or wait on StopRequestEvent) so that Stop never hangs on a silent stream; a
// Receive blocking downstream is released by stopping the downstream filter first, as a
// graph does.
//
// The streaming thread must not take the filter's state lock (filter_core.h).

#include <atomic>
#include <string>

#include "platform/com/hresult.h"
#include "platform/media/media_type.h"
#include "platform/media/output_pin.h"
#include "platform/media/pin_interfaces.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"

namespace velvica {

class CSourceStream : public CBaseOutputPin {
public:
    // Joins a streaming thread still running; the filter normally stopped it long before.
    ~CSourceStream() override;

    // Connected pins only (S_OK and nothing else otherwise): commits the allocator, starts
    // the streaming thread and waits for its OnThreadCreate, whose failure is Active's.
    HRESULT Active() override;
    // Raises the stop request, decommits the allocator and joins the streaming thread.
    HRESULT Inactive() override;

protected:
    CSourceStream(std::string name, CFilterCore& filter);

    // Fills `sample` (data, length, times, flags): S_OK to deliver it, S_FALSE for the end
    // of the stream, an error to abort it. Runs on the streaming thread.
    virtual HRESULT FillBuffer(IMediaSample* sample) = 0;

    // The pin's one media type; E_UNEXPECTED unless overridden.
    virtual HRESULT GetMediaType(CMediaType* type);
    // Position 0 is the single type above; VFW_S_NO_MORE_ITEMS past it.
    HRESULT GetMediaType(int position, CMediaType* type) override;
    // Accepts exactly the single type above, unless overridden.
    HRESULT CheckMediaType(const CMediaType* type) override;

    // Run on the streaming thread: once when it starts (a failure fails Active, and the
    // thread ends after OnThreadDestroy), before the first buffer (a failure ends the stream
    // like a FillBuffer error), and once when it ends.
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }

    // True once Inactive began, until the next Active. Any thread.
    bool StopRequested() const { return stopRequested_.load(std::memory_order_acquire); }
    // Set together with the stop request (manual reset), for waits on data that should end
    // on a stop.
    WaitableObject& StopRequestEvent() { return stopEvent_; }

private:
    void StreamingThread();
    // The buffer loop between OnThreadStartPlay and OnThreadDestroy.
    void ProcessBuffers();

    std::atomic<bool> stopRequested_{false};
    Event stopEvent_{EventReset::Manual, false};
    Event created_{EventReset::Manual, false};
    HRESULT createResult_ = S_OK;  // written before created_ is set
    Thread thread_;                // started and joined under the filter's state lock
};

}  // namespace velvica
