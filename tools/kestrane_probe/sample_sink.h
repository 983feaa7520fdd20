#pragma once
// CSampleSink: the downstream end kestrane-probe connects a source filter's output pin to.
// A filter with one input pin that accepts any media type and hands every sample it
// receives to a callback, in order, on the upstream streaming thread; it notes the end of
// the stream.

#include <cstdint>
#include <functional>
#include <span>

#include "platform/media/base_filter.h"
#include "platform/media/input_pin.h"
#include "platform/sync/event.h"

namespace velvica::probe {

// What a received sample carried. Times are 100-ns units; absent times are 0 with
// has_time false.
struct ReceivedSample {
    std::span<const std::uint8_t> payload;
    bool has_time = false;
    std::int64_t start = 0;
    std::int64_t stop = 0;
    bool sync_point = false;
    bool discontinuity = false;
};

class CSampleSink final : public CBaseFilter<> {
public:
    using Consumer = std::function<void(const ReceivedSample&)>;

    // Create with `new` and hold in a ComPtr; `consumer` runs for each sample.
    explicit CSampleSink(Consumer consumer);

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    IPin* InputPin();

    // Set once end-of-stream arrived.
    Event& EndOfStreamSeen() { return ended_; }

private:
    class CSinkPin final : public CBaseInputPin {
    public:
        CSinkPin(CSampleSink& sink);
        HRESULT CheckMediaType(const CMediaType* type) override;
        HRESULT Receive(IMediaSample* sample) override;
        HRESULT EndOfStream() override;

    private:
        CSampleSink& sink_;
    };

    ~CSampleSink() override;

    Consumer consumer_;
    Event ended_{EventReset::Manual, false};
    CSinkPin pin_;
};

}  // namespace velvica::probe
