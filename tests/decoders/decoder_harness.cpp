/*
 * Runs a fixture through the real source filter, records what one pin delivers, and pushes those
 * samples through a decoder into a second recorder. CaptureStream does the first half and caches
 * the result; FeedThrough does the second through a DecoderChain. The source is opened once to
 * learn its tables, stopped, given its streams and connected, and only then played. Recorders keep
 * samples under a lock, as they may arrive on another thread, while the feeder pushes on the
 * caller's own. Sinks are started before what feeds them and stopped after it.
 */
#include "tests/decoders/decoder_harness.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "filter/shell/kestrane_diagnostics.h"
#include "filter/shell/push_source_udp.h"
#include "filter/shell/udp_multicast.h"
#include "platform/com/com_object.h"
#include "platform/media/media_event_sink.h"
#include "tests/media/fixture_path.h"

namespace velvica::testing {

namespace {

constexpr CLSID kRecorderClsid = MakeGuid("{0E6C2B4D-5A71-4F38-9B0E-2D7C8A1F3E95}");
constexpr CLSID kFeederClsid = MakeGuid("{7A3D9E21-C4B8-4D6F-A1E5-3B9F0C2D8E47}");
// The source filter's event once its tables are complete.
constexpr std::int32_t kTablesComplete = 800000;
// 1048576 bytes. A larger payload makes Push return VFW_E_BUFFER_OVERFLOW.
constexpr std::int32_t kFeederBufferBytes = 1 << 20;

// Stands in for the graph: keeps the events the source filter posts.
class EventLog final : public ComObject<IMediaEventSink> {
public:
    HRESULT Notify(std::int32_t code, std::intptr_t, std::intptr_t) override {
        {
            std::lock_guard hold(lock_);
            codes_.push_back(code);
        }
        // Notified after the lock is released, so the woken thread does not run straight into it.
        posted_.notify_all();
        return S_OK;
    }

    // Looks through all codes posted so far, so an event that came before the call counts too.
    // Codes are not removed, and a second wait for the same one returns at once.
    bool WaitFor(std::int32_t code, int timeoutMs) {
        std::unique_lock hold(lock_);
        return posted_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
            return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
        });
    }

private:
    ~EventLog() override = default;

    std::mutex lock_;
    std::condition_variable posted_;
    std::vector<std::int32_t> codes_;
};

// Gives back an empty capture when the file does not open or the pin does not connect; the tests
// check for samples before they go on.
CapturedStream Capture(const std::string& name, std::uint16_t pid, bool video) {
    CapturedStream captured;
    SourceUnderTest source;
    if (!source.Open(name))
        return captured;
    source.SelectStreams(video ? pid : 0, video ? 0 : pid);
    ComPtr<CSampleRecorder> recorder(new CSampleRecorder(true));
    ComPtr<IPin> pin = source.Pin(video ? "Video" : "Audio");
    if (pin && pin->Connect(recorder->InputPin(), nullptr) == S_OK) {
        // The recorder has to be running before the source plays, because its pin turns samples
        // away while CheckStreaming does not answer S_OK.
        recorder->Run(0);
        source.Play(video ? 4 : 8);
        source.WaitUntilDelivered(video, !video, 20000);
        // Upstream first: the pin delivers the frame it holds and ends its stream.
        source.Stop();
        recorder->Stop();
        captured.type = recorder->ConnectedType();
        captured.samples = recorder->Samples();
        pin->Disconnect();
        recorder->InputPin()->Disconnect();
    }
    return captured;
}

}  // namespace

const CapturedStream& CaptureStream(const std::string& name, std::uint16_t pid, bool video) {
    static std::mutex lock;
    static std::map<std::tuple<std::string, std::uint16_t, bool>, CapturedStream> taken;
    // Held during the capture as well, so a second caller for the same stream waits and does not
    // play the file again. The returned reference stays valid because map entries do not move. An
    // empty capture is kept too and not retried.
    std::lock_guard hold(lock);
    const auto key = std::make_tuple(name, pid, video);
    auto found = taken.find(key);
    if (found == taken.end())
        found = taken.emplace(key, Capture(name, pid, video)).first;
    return found->second;
}

// The source filter.

SourceUnderTest::SourceUnderTest()
    : filter_(new CPushSourceUdp), events_(static_cast<IMediaEventSink*>(new EventLog)) {
    filter_.As(&control_);
    filter_.As(&diagnostics_);
    filter_->JoinFilterGraph(events_.Get(), "source");
}

SourceUnderTest::~SourceUnderTest() {
    // The first Stop in the playing phase stops the state, the second tears down.
    filter_->Stop();
    filter_->Stop();
    // `events_` is the last member and so is released before `filter_`; the filter leaves the
    // graph here, while the event log is still held.
    filter_->JoinFilterGraph(nullptr, nullptr);
}

bool SourceUnderTest::Open(const std::string& fixture) {
    if (FAILED(control_->SetSourceFile(test::FixturePath(fixture).c_str())) ||
        FAILED(filter_->Run(0))) {
        return false;
    }
    // The cast holds because the constructor puts an EventLog, and nothing else, into `events_`.
    // The filter is stopped again whether or not the event came within ten seconds.
    const bool complete = static_cast<EventLog*>(events_.Get())->WaitFor(kTablesComplete, 10000);
    filter_->Stop();
    return complete;
}

void SourceUnderTest::SelectStreams(std::uint16_t videoPid, std::uint16_t audioPid) {
    control_->SelectStreams(videoPid, audioPid, 0, 0);
}

ComPtr<IPin> SourceUnderTest::Pin(const char* name) {
    return PinOf(*filter_, name);
}

void SourceUnderTest::Play(std::uint8_t mask) {
    control_->EnableOutputs(mask);
    filter_->Run(0);
}

bool SourceUnderTest::WaitUntilDelivered(bool video, bool audio, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        KestraneCounters counters;
        diagnostics_->GetCounters(&counters);
        // All the stages have to be empty in one reading: file read, no chunks waiting, all taken
        // bytes routed, no frames queued. One test alone could pass while data is still on its way
        // between two stages. Outputs not asked for are ignored, since frames there may have no
        // taker.
        if (counters.source_drained && counters.chunks_queued == 0 &&
            counters.bytes_routed == counters.bytes_taken &&
            (!video || counters.frames_queued[static_cast<int>(KestraneOutput::kVideo)] == 0) &&
            (!audio || counters.frames_queued[static_cast<int>(KestraneOutput::kAudio)] == 0)) {
            return true;
        }
        // Tested after the counters, so even a timeout of 0 gets one look at them.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void SourceUnderTest::Stop() {
    filter_->Stop();
}

ComPtr<IPin> PinOf(IBaseFilter& filter, const char* name) {
    ComPtr<IPin> pin;
    filter.FindPin(name, pin.Put());
    return pin;
}

// The recorder.

CSampleRecorder::CSampleRecorder(bool keepPayload)
    : CBaseFilter(kRecorderClsid), keepPayload_(keepPayload), pin_(*this) {}

CSampleRecorder::~CSampleRecorder() {
    // Stops while the pin and the sample list still exist; the base class destructor runs only
    // after they are gone.
    Stop();
}

CBasePin* CSampleRecorder::GetPin(int n) {
    return n == 0 ? &pin_ : nullptr;
}

IPin* CSampleRecorder::InputPin() {
    return &pin_;
}

// Returns a copy made under the lock, so the caller can go through it while more samples arrive.
std::vector<StreamSample> CSampleRecorder::Samples() const {
    std::lock_guard hold(lock_);
    return samples_;
}

int CSampleRecorder::EndOfStreamCount() const {
    std::lock_guard hold(lock_);
    return endOfStream_;
}

CSampleRecorder::CRecorderPin::CRecorderPin(CSampleRecorder& recorder)
    : CBaseInputPin("Input", recorder), recorder_(recorder) {}

HRESULT CSampleRecorder::CRecorderPin::CheckMediaType(const CMediaType* type) {
    return type != nullptr ? S_OK : E_POINTER;
}

HRESULT CSampleRecorder::CRecorderPin::Receive(IMediaSample* sample) {
    // When the pin is not streaming, the answer goes back upstream and the sample is not recorded.
    const HRESULT state = CheckStreaming();
    if (state != S_OK)
        return state;
    std::uint8_t* data = nullptr;
    const HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr))
        return hr;
    StreamSample received;
    const std::int32_t length = sample->GetActualDataLength();
    received.size = length;
    // The bytes are copied because the buffer belongs to the sample and may be used again after
    // this call. `size` is set either way, so lengths can be checked without payloads.
    if (recorder_.keepPayload_ && length > 0)
        received.payload.assign(data, data + length);
    received.hasTime = SUCCEEDED(sample->GetTime(&received.start, &received.stop));
    received.sync = sample->IsSyncPoint() == S_OK;
    received.discontinuity = sample->IsDiscontinuity() == S_OK;
    // Compared with S_OK and not tested with SUCCEEDED: a sample without a type of its own answers
    // S_FALSE, which is a success code.
    received.hasType = sample->GetMediaType(&received.type) == S_OK;
    std::lock_guard hold(recorder_.lock_);
    recorder_.samples_.push_back(std::move(received));
    return S_OK;
}

HRESULT CSampleRecorder::CRecorderPin::EndOfStream() {
    std::lock_guard hold(recorder_.lock_);
    // A count and not a flag, so a test can tell one end-of-stream from two.
    ++recorder_.endOfStream_;
    return S_OK;
}

// The feeder.

CSampleFeeder::CSampleFeeder(CMediaType type)
    : CBaseFilter(kFeederClsid), pin_(*this, std::move(type)) {}

CSampleFeeder::~CSampleFeeder() {
    Stop();
}

CBasePin* CSampleFeeder::GetPin(int n) {
    return n == 0 ? &pin_ : nullptr;
}

IPin* CSampleFeeder::OutputPin() {
    return &pin_;
}

// Copies the payload, times and flags into a buffer from the pin's allocator. The length comes
// from the payload and not from `size`, so a caller may change the payload alone. A media type in
// the sample is not passed on.
HRESULT CSampleFeeder::Push(const StreamSample& sample) {
    ComPtr<IMediaSample> buffer;
    HRESULT hr = pin_.GetDeliveryBuffer(buffer.Put());
    if (FAILED(hr))
        return hr;
    std::uint8_t* data = nullptr;
    buffer->GetPointer(&data);
    const auto size = static_cast<std::int32_t>(sample.payload.size());
    if (size > buffer->GetSize())
        return VFW_E_BUFFER_OVERFLOW;
    if (size > 0)
        std::memcpy(data, sample.payload.data(), sample.payload.size());
    buffer->SetActualDataLength(size);
    if (sample.hasTime) {
        REFERENCE_TIME start = sample.start;
        REFERENCE_TIME stop = sample.stop;
        buffer->SetTime(&start, &stop);
    }
    buffer->SetSyncPoint(sample.sync);
    buffer->SetDiscontinuity(sample.discontinuity);
    return pin_.Deliver(buffer.Get());
}

HRESULT CSampleFeeder::PushEndOfStream() {
    return pin_.DeliverEndOfStream();
}

HRESULT CSampleFeeder::PushBeginFlush() {
    return pin_.DeliverBeginFlush();
}

HRESULT CSampleFeeder::PushEndFlush() {
    return pin_.DeliverEndFlush();
}

CSampleFeeder::CFeederPin::CFeederPin(CSampleFeeder& feeder, CMediaType type)
    : CBaseOutputPin("Output", feeder), type_(std::move(type)) {}

// Only a type equal to the offered one passes, so the decoder cannot be connected with a variation
// of the captured type.
HRESULT CSampleFeeder::CFeederPin::CheckMediaType(const CMediaType* type) {
    return type != nullptr && *type == type_ ? S_OK : S_FALSE;
}

HRESULT CSampleFeeder::CFeederPin::GetMediaType(int position, CMediaType* type) {
    if (position != 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = type_;
    return S_OK;
}

HRESULT CSampleFeeder::CFeederPin::DecideBufferSize(IMemAllocator* allocator,
                                                    ALLOCATOR_PROPERTIES* request) {
    // Only raises what the other side asked for: a request for 4 buffers of 1000 bytes stays at 4,
    // but each grows to kFeederBufferBytes.
    request->cBuffers = std::max(request->cBuffers, 2);
    request->cbBuffer = std::max(request->cbBuffer, kFeederBufferBytes);
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
}

// Feeding a decoder.

DecoderChain::DecoderChain(IBaseFilter& decoder, const CMediaType& inputType, bool keepPayload)
    : decoder_(decoder),
      feeder_(new CSampleFeeder(inputType)),
      recorder_(new CSampleRecorder(keepPayload)),
      input_(PinOf(decoder, "Input")),
      output_(PinOf(decoder, "Output")) {
    // With a pin missing, both results keep their E_FAIL and Connected() is false.
    if (!input_ || !output_)
        return;
    connectInput = feeder_->OutputPin()->Connect(input_.Get(), nullptr);
    // The input goes first, so the decoder knows its input type when its output is connected. If
    // the input is refused, `connectOutput` stays E_FAIL.
    if (connectInput == S_OK)
        connectOutput = output_->Connect(recorder_->InputPin(), nullptr);
}

// Also runs after a failed or partial connection, hence the null checks. Each connection is undone
// at both of its pins.
DecoderChain::~DecoderChain() {
    Stop();
    if (output_)
        output_->Disconnect();
    recorder_->InputPin()->Disconnect();
    feeder_->OutputPin()->Disconnect();
    if (input_)
        input_->Disconnect();
}

void DecoderChain::Run() {
    recorder_->Run(0);
    decoder_.Run(0);
    feeder_->Run(0);
}

// FeedThrough calls this and the destructor calls it again, so the filters are stopped twice.
void DecoderChain::Stop() {
    feeder_->Stop();
    decoder_.Stop();
    recorder_->Stop();
}

CMediaType DecoderChain::OutputConnectionType() const {
    CMediaType type;
    if (output_)
        output_->ConnectionMediaType(&type);
    return type;
}

DecodeResult FeedThrough(IBaseFilter& decoder, const CapturedStream& stream,
                         const std::function<void(StreamSample&, std::size_t)>& change,
                         bool keepPayload) {
    DecodeResult result;
    DecoderChain chain(decoder, stream.type, keepPayload);
    result.connectInput = chain.connectInput;
    result.connectOutput = chain.connectOutput;
    // The caller gets the two connection results and no samples.
    if (!chain.Connected())
        return result;
    // Read before the first sample is pushed, so a format change during decoding shows as a
    // difference from `finalOutputType`.
    result.outputType = chain.Recorder().ConnectedType();
    chain.Run();
    for (std::size_t i = 0; i < stream.samples.size(); ++i) {
        // A copy, because `change` may alter it and the captured stream is shared by all callers
        // of CaptureStream.
        StreamSample sample = stream.samples[i];
        if (change)
            change(sample, i);
        // Any answer but S_OK ends the feeding, S_FALSE included. End-of-stream is still sent, and
        // the samples recorded up to then are returned.
        if (chain.Feeder().Push(sample) != S_OK)
            break;
    }
    chain.Feeder().PushEndOfStream();
    result.finalOutputType = chain.OutputConnectionType();
    chain.Stop();
    // Taken after the chain has stopped, so samples that the decoder delivers while stopping are
    // included.
    result.samples = chain.Recorder().Samples();
    result.endOfStream = chain.Recorder().EndOfStreamCount();
    return result;
}

}  // namespace velvica::testing
