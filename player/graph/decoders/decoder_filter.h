#pragma once
// CDecoderFilter: the base of the decoder filters: one input pin that takes compressed
// samples and one output pin that delivers what they decode to. Decoding is synchronous: a
// sample is decoded on the upstream filter's streaming thread inside Receive, and every
// picture or block of sound it yields is delivered downstream before Receive returns.
//
// A decoder derives from it and implements the hooks: which input types it takes
// (CheckInputType), opening and closing its decoder for the input's type (StartInput,
// EndInput), the output type it offers, its buffers, and decoding (Decode), draining at the
// end of the stream (Drain) and dropping what it holds (Reset). The base runs them with the
// streaming lock held and handles the rest: end-of-stream (drain, then pass it on), flushing
// (passed on; the decoder is reset when the flush ends), new segments, and Stop (the decoder
// is reset after the pins went inactive).
//
// Locking: the state lock (connections and state changes) is taken before the streaming
// lock; code holding the streaming lock never takes the state lock, so Stop never waits on a
// Receive that waits on it. Receive waiting for an output buffer is woken by Stop (the
// output pin decommits its allocator) and by a flush downstream.

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/media/base_filter.h"
#include "platform/media/media_type.h"
#include "platform/media/pin_interfaces.h"
#include "platform/sync/critical_section.h"
#include "player/graph/decoders/decoder_input_pin.h"
#include "player/graph/decoders/decoder_output_pin.h"

namespace velvica::player::graph {

class CDecoderFilter : public CBaseFilter<> {
public:
    // Pin 0 is the input ("Input"), pin 1 the output ("Output").
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;

    // Stops the pins, then drops whatever the decoder holds.
    HRESULT Stop() override;

protected:
    explicit CDecoderFilter(const CLSID& clsid);
    ~CDecoderFilter() override;

    // S_OK when the input pin takes `type`.
    virtual HRESULT CheckInputType(const CMediaType& type) = 0;
    // The input connected with `type` (accepted by CheckInputType): opens the decoder. A
    // failure refuses the connection.
    virtual HRESULT StartInput(const CMediaType& type) = 0;
    // The input disconnected (also after a refused connection): closes the decoder.
    virtual void EndInput() = 0;
    // The type the output offers while the input is connected: what the input's format
    // block promises, or the format of the last picture or sound decoded.
    virtual HRESULT GetOutputType(CMediaType& type) = 0;
    // S_OK when the output may connect with `type`: by default the offered type's major
    // type, subtype and format type.
    virtual HRESULT CheckOutputType(const CMediaType& type);
    // How many buffers, and how large, the output's allocator needs for `type`.
    virtual std::int32_t OutputBufferCount() const = 0;
    virtual std::int32_t OutputBufferSize(const CMediaType& type) const = 0;

    // One input sample: decode it and deliver what it yields through Output(). S_OK to go
    // on; S_FALSE when downstream wants no more; an error to end the stream. Errors in the
    // data itself drop the data and answer S_OK.
    virtual HRESULT Decode(IMediaSample& sample) = 0;
    // The end of the stream: decode and deliver everything still held.
    virtual HRESULT Drain() = 0;
    // Drop everything held (flush, stop); the next sample starts afresh.
    virtual void Reset() = 0;

    CDecoderOutputPin& Output() { return output_; }

private:
    friend class CDecoderInputPin;
    friend class CDecoderOutputPin;

    // Recursive, so that a pin query from downstream during a delivery does not deadlock.
    CriticalSection streamLock_;
    CDecoderInputPin input_;
    CDecoderOutputPin output_;
};

}  // namespace velvica::player::graph
