// The sink filter of kestrane-probe.

#include "tools/kestrane_probe/sample_sink.h"

#include <utility>

namespace velvica::probe {

namespace {

// The sink's class: it is never created by class identifier, but every filter has one.
constexpr CLSID kSampleSinkClsid = MakeGuid("{5B1F0C7E-2D4A-4E8B-9C61-7A3E2F90D4B5}");

}  // namespace

CSampleSink::CSampleSink(Consumer consumer)
    : CBaseFilter(kSampleSinkClsid), consumer_(std::move(consumer)), pin_(*this) {}

// Stops the filter while consumer_, ended_ and pin_ still exist, since members are destroyed only
// after this body.
CSampleSink::~CSampleSink() {
    Stop();
}

CBasePin* CSampleSink::GetPin(int n) {
    return n == 0 ? &pin_ : nullptr;
}

IPin* CSampleSink::InputPin() {
    return &pin_;
}

CSampleSink::CSinkPin::CSinkPin(CSampleSink& sink) : CBaseInputPin("Input", sink), sink_(sink) {}

HRESULT CSampleSink::CSinkPin::CheckMediaType(const CMediaType* type) {
    return type != nullptr ? S_OK : E_POINTER;
}

HRESULT CSampleSink::CSinkPin::Receive(IMediaSample* sample) {
    // Any result but S_OK, even a success code such as S_FALSE, goes back to the caller unchanged
    // and the consumer does not run.
    const HRESULT state = CheckStreaming();
    if (state != S_OK)
        return state;
    if (sample == nullptr)
        return E_POINTER;
    std::uint8_t* data = nullptr;
    const HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr))
        return hr;
    ReceivedSample received;
    const std::int32_t length = sample->GetActualDataLength();
    // The span points into the sample's own buffer, so a consumer that keeps the bytes must copy
    // them before it returns. A negative length becomes an empty span.
    received.payload = {data, static_cast<std::size_t>(length > 0 ? length : 0)};
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const HRESULT timed = sample->GetTime(&start, &stop);
    if (SUCCEEDED(timed)) {
        received.has_time = true;
        received.start = start;
        received.stop = stop;
    }
    received.sync_point = sample->IsSyncPoint() == S_OK;
    received.discontinuity = sample->IsDiscontinuity() == S_OK;
    // Runs on the calling thread, so upstream waits until the consumer returns.
    sink_.consumer_(received);
    return S_OK;
}

HRESULT CSampleSink::CSinkPin::EndOfStream() {
    // Set whatever the base class returns; the event is manual-reset, so one wait does not clear
    // it for the next.
    sink_.ended_.Set();
    return CBaseInputPin::EndOfStream();
}

}  // namespace velvica::probe
