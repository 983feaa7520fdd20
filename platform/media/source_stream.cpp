// CSourceStream: the streaming thread of a push source pin and its start and stop.

#include "platform/media/source_stream.h"

#include <new>
#include <utility>

#include "platform/com/com_ptr.h"
#include "platform/media/graph_events.h"

namespace velvica {

// Runs a source pin's streaming on a thread of its own, with control passing through
// stopRequested_, stopEvent_ and created_. Active commits through the base class, starts the
// thread and blocks until StreamingThread has reported its creation result; ProcessBuffers then
// loops until a stop, a failure or the end of the data. Inactive and the destructor signal before
// they join, because the loop looks at the flag only between samples.
CSourceStream::CSourceStream(std::string name, CFilterCore& filter)
    : CBaseOutputPin(std::move(name), filter) {}

CSourceStream::~CSourceStream() {
    stopRequested_.store(true, std::memory_order_release);
    stopEvent_.Set();
    CBaseOutputPin::Inactive();
    thread_.Join();
}

HRESULT CSourceStream::Active() {
    if (!IsConnected())
        return S_OK;
    if (thread_.Joinable())
        return S_FALSE;  // already active
    stopRequested_.store(false, std::memory_order_release);
    stopEvent_.Reset();
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    // The event is manual-reset, so a set state left from an earlier run would let the wait below
    // pass before this thread has written createResult_.
    created_.Reset();
    if (!thread_.Start([this] { StreamingThread(); }, Name())) {
        CBaseOutputPin::Inactive();
        return E_OUTOFMEMORY;
    }
    created_.Wait(INFINITE);
    hr = createResult_;
    if (FAILED(hr)) {
        // The thread still runs OnThreadDestroy after reporting failure. Joining also makes
        // thread_ startable again; otherwise the next Active would answer S_FALSE.
        thread_.Join();
        CBaseOutputPin::Inactive();
        return hr;
    }
    return S_OK;
}

HRESULT CSourceStream::Inactive() {
    stopRequested_.store(true, std::memory_order_release);
    stopEvent_.Set();
    const HRESULT hr = CBaseOutputPin::Inactive();
    thread_.Join();
    return hr;
}

void CSourceStream::StreamingThread() {
    const HRESULT created = OnThreadCreate();
    createResult_ = created;
    created_.Set();
    if (SUCCEEDED(created))
        ProcessBuffers();
    OnThreadDestroy();
}

void CSourceStream::ProcessBuffers() {
    HRESULT hr = OnThreadStartPlay();
    if (FAILED(hr)) {
        DeliverEndOfStream();
        Filter().NotifyEvent(EC_ERRORABORT, hr, 0);
        return;
    }
    while (!StopRequested()) {
        ComPtr<IMediaSample> sample;
        hr = GetDeliveryBuffer(sample.Put());
        if (FAILED(hr) || !sample)
            return;
        hr = FillBuffer(sample.Get());
        if (hr == S_OK) {
            hr = Deliver(sample.Get());
            if (hr != S_OK)
                return;
            continue;
        }
        // Gives the unfilled buffer back before end-of-stream travels downstream. Success codes
        // other than S_OK and S_FALSE also count as an abort here.
        sample.Reset();
        DeliverEndOfStream();
        if (hr != S_FALSE)
            Filter().NotifyEvent(EC_ERRORABORT, hr, 0);
        return;
    }
}

HRESULT CSourceStream::GetMediaType(CMediaType*) {
    return E_UNEXPECTED;
}

HRESULT CSourceStream::GetMediaType(int position, CMediaType* type) {
    if (type == nullptr)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    // A success code, so callers must compare with S_OK: position 1 passes SUCCEEDED() yet leaves
    // the type untouched.
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    return GetMediaType(type);
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* type) {
    if (type == nullptr)
        return E_POINTER;
    try {
        CMediaType own;
        // Without an override GetMediaType gives E_UNEXPECTED, so every proposed type is answered
        // with E_FAIL.
        if (GetMediaType(&own) != S_OK)
            return E_FAIL;
        return own == *type ? S_OK : S_FALSE;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace velvica
