#pragma once
// What the decoder tests drive the decoders with: the compressed samples the real source
// filter delivers for one stream of a fixture (taken once per stream through its output
// pin), a feeder filter that pushes such samples into a decoder's input on the test thread,
// and a recorder filter at the decoder's output that keeps every sample it gets.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filter/shell/kestrane_diagnostics.h"
#include "filter/shell/udp_multicast.h"
#include "platform/com/com_ptr.h"
#include "platform/media/base_filter.h"
#include "platform/media/input_pin.h"
#include "platform/media/media_event_sink.h"
#include "platform/media/media_type.h"
#include "platform/media/output_pin.h"

namespace velvica::testing {

// One sample as a pin delivered or received it. Absent times are 0 with hasTime false.
struct StreamSample {
    std::vector<std::uint8_t> payload;  // may be left empty by a recorder (keepPayload)
    std::int32_t size = 0;
    bool hasTime = false;
    std::int64_t start = 0;
    std::int64_t stop = 0;
    bool sync = false;
    bool discontinuity = false;
    // A media type the sample carried (hasType), as a decoder announces a format change.
    bool hasType = false;
    CMediaType type;
};

// One elementary stream as the source filter's "Video" or "Audio" pin delivers it.
struct CapturedStream {
    CMediaType type;
    std::vector<StreamSample> samples;
};

// The source filter playing a fixture file, as a player drives it: Open runs it until its
// tables are complete and stops it again, ready for SelectStreams, connections and Play.
class SourceUnderTest {
public:
    SourceUnderTest();
    ~SourceUnderTest();
    SourceUnderTest(const SourceUnderTest&) = delete;
    SourceUnderTest& operator=(const SourceUnderTest&) = delete;

    // False when the file does not reach the tables-complete event.
    bool Open(const std::string& fixture);
    void SelectStreams(std::uint16_t videoPid, std::uint16_t audioPid);
    // "Video" or "Audio".
    ComPtr<IPin> Pin(const char* name);
    // EnableOutputs(`mask`) and Run.
    void Play(std::uint8_t mask);
    // Waits until the file is read and every frame of the enabled outputs was taken.
    bool WaitUntilDelivered(bool video, bool audio, int timeoutMs);
    // Stops the filter: its pins deliver what they hold and end their streams.
    void Stop();

    IBaseFilter& Filter() { return *filter_; }

private:
    ComPtr<IBaseFilter> filter_;
    ComPtr<IUdpMulticast> control_;
    ComPtr<IKestraneDiagnostics> diagnostics_;
    ComPtr<IMediaEventSink> events_;
};

// The samples of the stream on `pid` of fixture `name` (tests/fixtures), through the
// source filter's video pin (`video`) or audio pin. Taken once and kept for later calls.
const CapturedStream& CaptureStream(const std::string& name, std::uint16_t pid, bool video);

// A sink filter with one input pin ("Input") that accepts any type and keeps the samples.
class CSampleRecorder final : public CBaseFilter<> {
public:
    // With `keepPayload` false only the sizes are kept (payload stays empty).
    explicit CSampleRecorder(bool keepPayload = true);

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    IPin* InputPin();

    std::vector<StreamSample> Samples() const;
    int EndOfStreamCount() const;
    // The type the pin connected with.
    CMediaType ConnectedType() const { return pin_.CurrentMediaType(); }

private:
    class CRecorderPin final : public CBaseInputPin {
    public:
        explicit CRecorderPin(CSampleRecorder& recorder);
        HRESULT CheckMediaType(const CMediaType* type) override;
        HRESULT Receive(IMediaSample* sample) override;
        HRESULT EndOfStream() override;

    private:
        CSampleRecorder& recorder_;
    };

    ~CSampleRecorder() override;

    const bool keepPayload_;
    mutable std::mutex lock_;
    std::vector<StreamSample> samples_;
    int endOfStream_ = 0;
    CRecorderPin pin_;
};

// A source filter with one output pin ("Output") that offers one type and pushes the
// samples it is given, on the caller's thread.
class CSampleFeeder final : public CBaseFilter<> {
public:
    explicit CSampleFeeder(CMediaType type);

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    IPin* OutputPin();

    // Delivers one sample; the downstream answer.
    HRESULT Push(const StreamSample& sample);
    HRESULT PushEndOfStream();
    HRESULT PushBeginFlush();
    HRESULT PushEndFlush();

private:
    class CFeederPin final : public CBaseOutputPin {
    public:
        CFeederPin(CSampleFeeder& feeder, CMediaType type);
        HRESULT CheckMediaType(const CMediaType* type) override;
        HRESULT GetMediaType(int position, CMediaType* type) override;
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    private:
        CMediaType type_;
    };

    ~CSampleFeeder() override;

    CFeederPin pin_;
};

// A decoder between a feeder (offering `inputType`) and a recorder, connected; the
// destructor stops and disconnects them.
class DecoderChain {
public:
    DecoderChain(IBaseFilter& decoder, const CMediaType& inputType, bool keepPayload = false);
    ~DecoderChain();
    DecoderChain(const DecoderChain&) = delete;
    DecoderChain& operator=(const DecoderChain&) = delete;

    HRESULT connectInput = E_FAIL;
    HRESULT connectOutput = E_FAIL;
    bool Connected() const { return connectInput == S_OK && connectOutput == S_OK; }

    // Downstream first, as a graph runs them; Stop upstream first.
    void Run();
    void Stop();
    CSampleFeeder& Feeder() { return *feeder_; }
    CSampleRecorder& Recorder() { return *recorder_; }
    // The decoder output's connection type now.
    CMediaType OutputConnectionType() const;

private:
    IBaseFilter& decoder_;
    ComPtr<CSampleFeeder> feeder_;
    ComPtr<CSampleRecorder> recorder_;
    ComPtr<IPin> input_;
    ComPtr<IPin> output_;
};

// What a decoder delivered for a stream fed through it.
struct DecodeResult {
    HRESULT connectInput = E_FAIL;
    HRESULT connectOutput = E_FAIL;
    CMediaType outputType;       // the output's type when it connected
    CMediaType finalOutputType;  // the decoder output's connection type at the end
    std::vector<StreamSample> samples;
    int endOfStream = 0;
};

// Feeds `stream` (each sample changed by `change` first, when given) through `decoder`
// into a recorder, then end-of-stream, and stops. Payloads are kept when `keepPayload`.
DecodeResult FeedThrough(IBaseFilter& decoder, const CapturedStream& stream,
                         const std::function<void(StreamSample&, std::size_t)>& change = {},
                         bool keepPayload = false);

// The pin of `filter` named `name` (null when it has none).
ComPtr<IPin> PinOf(IBaseFilter& filter, const char* name);

}  // namespace velvica::testing
