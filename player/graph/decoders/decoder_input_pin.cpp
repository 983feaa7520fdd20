// CDecoderInputPin: samples and stream notifications into a decoder filter.

#include "player/graph/decoders/decoder_input_pin.h"

#include <mutex>

#include "player/graph/decoders/decoder_filter.h"

namespace velvica::player::graph {

CDecoderInputPin::CDecoderInputPin(CDecoderFilter& decoder)
    : CBaseInputPin("Input", decoder), decoder_(decoder) {}

HRESULT CDecoderInputPin::Receive(IMediaSample* sample) {
    if (sample == nullptr)
        return E_POINTER;
    std::lock_guard hold(decoder_.streamLock_);
    // Asked only once the lock is held, because the state may have changed while this thread
    // waited behind a flush or a stop. Any answer but S_OK goes back to the caller and the sample
    // is not decoded.
    const HRESULT state = CheckStreaming();
    if (state != S_OK)
        return state;
    return decoder_.Decode(*sample);
}

HRESULT CDecoderInputPin::EndOfStream() {
    {
        // The lock covers the state check and the drain, and is released before the end of the
        // stream goes downstream.
        std::lock_guard hold(decoder_.streamLock_);
        const HRESULT state = CheckStreaming();
        if (state != S_OK)
            return state;
        // The result is not looked at: downstream gets the end of the stream even when draining
        // fails.
        decoder_.Drain();
    }
    CDecoderOutputPin& output = decoder_.output_;
    return output.IsConnected() ? output.DeliverEndOfStream() : S_OK;
}

HRESULT CDecoderInputPin::BeginFlush() {
    CBaseInputPin::BeginFlush();
    // The streaming lock is not taken here: a Receive blocked downstream holds it, and this call
    // is what lets that Receive return.
    CDecoderOutputPin& output = decoder_.output_;
    return output.IsConnected() ? output.DeliverBeginFlush() : S_OK;
}

HRESULT CDecoderInputPin::EndFlush() {
    {
        // Waits for a Receive still in progress, so that the decoder is not reset in the middle of
        // a sample.
        std::lock_guard hold(decoder_.streamLock_);
        decoder_.Reset();
    }
    CDecoderOutputPin& output = decoder_.output_;
    const HRESULT hr = output.IsConnected() ? output.DeliverEndFlush() : S_OK;
    // Last, after the decoder was emptied and downstream was told, so that this pin ends its own
    // flush only when both are ready for new samples.
    CBaseInputPin::EndFlush();
    return hr;
}

HRESULT CDecoderInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CBasePin::NewSegment(start, stop, rate);
    CDecoderOutputPin& output = decoder_.output_;
    return output.IsConnected() ? output.DeliverNewSegment(start, stop, rate) : S_OK;
}

HRESULT CDecoderInputPin::CheckMediaType(const CMediaType* type) {
    if (type == nullptr)
        return E_POINTER;
    return decoder_.CheckInputType(*type);
}

HRESULT CDecoderInputPin::CompleteConnect(IPin* pin) {
    HRESULT hr = CBaseInputPin::CompleteConnect(pin);
    if (FAILED(hr))
        return hr;
    std::lock_guard hold(decoder_.streamLock_);
    // Runs only after the base has accepted the connection; an error from here is returned as the
    // result of connecting.
    return decoder_.StartInput(CurrentMediaType());
}

HRESULT CDecoderInputPin::BreakConnect() {
    {
        // The decoder is closed under the lock, so no Decode is running, and before the base takes
        // the connection apart.
        std::lock_guard hold(decoder_.streamLock_);
        decoder_.EndInput();
    }
    return CBaseInputPin::BreakConnect();
}

}  // namespace velvica::player::graph
