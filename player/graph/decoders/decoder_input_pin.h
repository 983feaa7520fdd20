#pragma once
// CDecoderInputPin: the input pin of a decoder filter (decoder_filter.h). It takes the
// types its filter accepts, opens the decoder when it connects, and hands samples,
// end-of-stream, flushes and new segments to the filter on the upstream streaming thread.

#include "platform/media/input_pin.h"

namespace velvica::player::graph {

class CDecoderFilter;

class CDecoderInputPin final : public CBaseInputPin {
public:
    explicit CDecoderInputPin(CDecoderFilter& decoder);

    // Decodes the sample with the streaming lock held.
    HRESULT Receive(IMediaSample* sample) override;
    // Drains the decoder and passes the end of the stream on (while streaming).
    HRESULT EndOfStream() override;
    // Passed on at once, so that a Receive blocked downstream returns.
    HRESULT BeginFlush() override;
    // Resets the decoder once Receive has returned, then passes the end of the flush on.
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

protected:
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT BreakConnect() override;

private:
    CDecoderFilter& decoder_;
};

}  // namespace velvica::player::graph
