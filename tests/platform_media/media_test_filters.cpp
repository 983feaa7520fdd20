// The test source and sink filters and the graph stand-in.

#include "tests/platform_media/media_test_filters.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/media/format_blocks.h"

namespace velvica::testing {

namespace {

// Implements a scripted source and sink whose samples, calls and states the tests can inspect. The
// source's FillBuffer numbers the samples and stamps their times; the sink's Receive reads the
// number back, records it and may hold or block the sample. The streaming thread and the test
// thread share the sink's records under `lock_`, and `changed_` wakes both blocked Receive calls
// and waiting tests. Chain joins the pair to an event log, starts and stops the sink before the
// source, and must stop both before it disconnects them.
constexpr CLSID kTestSource = MakeGuid("{6A0C3F51-2B7D-4E19-8C55-1D2E3F405161}");
constexpr CLSID kTestSink = MakeGuid("{6A0C3F52-2B7D-4E19-8C55-1D2E3F405162}");

// Compares the major type and subtype and ignores the format block, so widths 720 and 1920 of one
// subtype both pass. An empty list matches nothing; callers handle that case first.
bool Accepts(const std::vector<GUID>& accepted, const CMediaType& type) {
    return type.majortype == MEDIATYPE_Video &&
           std::find(accepted.begin(), accepted.end(), type.subtype) != accepted.end();
}

}  // namespace

CMediaType VideoType(const GUID& subtype, std::int32_t width) {
    CMediaType type;
    type.majortype = MEDIATYPE_Video;
    type.subtype = subtype;
    type.AllocFormat<VIDEOINFOHEADER2>(FORMAT_VideoInfo2).bmiHeader.biWidth = width;
    return type;
}

HRESULT EventLog::Notify(std::int32_t code, std::intptr_t param1, std::intptr_t param2) {
    std::lock_guard hold(lock_);
    events_.push_back({code, param1, param2});
    return S_OK;
}

// Returns a copy made under the lock, so a test can walk the events while filters go on posting.
std::vector<GraphEvent> EventLog::Events() const {
    std::lock_guard hold(lock_);
    return events_;
}

// The source.

CNumberStream::CNumberStream(CFilterCore& filter, SourceScript script)
    : CSourceStream("Numbers", filter), script_(std::move(script)) {}

HRESULT CNumberStream::GetDeliveryBuffer(IMediaSample** sample) {
    // Counted before the base call, so requests that fail or are still waiting for a buffer count
    // too.
    ++bufferRequests;
    return CSourceStream::GetDeliveryBuffer(sample);
}

HRESULT CNumberStream::FillBuffer(IMediaSample* sample) {
    if (next_ >= script_.samples) {
        if (!script_.waitForStop)
            return script_.end;
        // Set before the wait, so a test can tell that the samples are used up and the thread is
        // about to block. The wait has no timeout: it takes a stop request to end it.
        waitingForStop = true;
        StopRequestEvent().Wait(INFINITE);
        return S_FALSE;
    }
    std::uint8_t* data = nullptr;
    const HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr))
        return hr;
    const auto number = static_cast<std::uint32_t>(next_);
    // The number is copied in native byte order; memcpy is used because the buffer may have an
    // alignment of just 1.
    std::memcpy(data, &number, sizeof number);
    sample->SetActualDataLength(sizeof number);
    // Consecutive samples touch without a gap: number 2 runs from 2000 to 3000.
    const REFERENCE_TIME start = next_ * 1000;
    const REFERENCE_TIME stop = start + 1000;
    sample->SetTime(&start, &stop);
    // The first sample after a thread start is marked, since OnThreadCreate sets `next_` back to
    // 0.
    sample->SetDiscontinuity(next_ == 0);
    ++next_;
    ++filled;
    return S_OK;
}

HRESULT CNumberStream::GetMediaType(CMediaType* type) {
    if (script_.offered.empty())
        return CSourceStream::GetMediaType(type);
    *type = script_.offered.front();
    return S_OK;
}

HRESULT CNumberStream::GetMediaType(int position, CMediaType* type) {
    // With no or one type the base class answers, building on the single-type overload above. With
    // two types, positions 0 and 1 give them and 2 gives VFW_S_NO_MORE_ITEMS.
    if (script_.offered.size() <= 1)
        return CSourceStream::GetMediaType(position, type);
    if (position < 0 || static_cast<std::size_t>(position) >= script_.offered.size())
        return VFW_S_NO_MORE_ITEMS;
    *type = script_.offered[static_cast<std::size_t>(position)];
    return S_OK;
}

HRESULT CNumberStream::CheckMediaType(const CMediaType* type) {
    if (script_.accepted.empty())
        return CSourceStream::CheckMediaType(type);
    return Accepts(script_.accepted, *type) ? S_OK : S_FALSE;
}

HRESULT CNumberStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    // Stored before any change and before a scripted refusal, so tests see exactly what was asked.
    // `this->` is needed because the parameter hides the member.
    this->request = *request;
    if (script_.refuseBuffers)
        return E_FAIL;
    // Fills gaps rather than overriding: {0, 0, 1, 0} becomes {2, 64, 1, 0} with the default
    // script, while {3, 100, 16, 0} stays as it is.
    ALLOCATOR_PROPERTIES wanted = *request;
    if (wanted.cBuffers == 0)
        wanted.cBuffers = script_.bufferCount;
    wanted.cbBuffer = std::max(wanted.cbBuffer, script_.bufferSize);
    ALLOCATOR_PROPERTIES actual;
    const HRESULT hr = allocator->SetProperties(&wanted, &actual);
    if (FAILED(hr))
        return hr;
    // A larger grant is fine, such as 112 for 100 at alignment 16; a smaller one fails the
    // connection.
    return actual.cbBuffer < wanted.cbBuffer ? E_FAIL : S_OK;
}

HRESULT CNumberStream::OnThreadCreate() {
    ++threadCreates;
    // A restarted stream counts from 0 again; `filled` and the other counters keep adding up over
    // restarts.
    next_ = 0;
    return script_.onThreadCreate;
}

HRESULT CNumberStream::OnThreadStartPlay() {
    ++threadStartPlays;
    return S_OK;
}

HRESULT CNumberStream::OnThreadDestroy() {
    ++threadDestroys;
    return S_OK;
}

CTestSource::CTestSource(SourceScript script)
    : CBaseFilter(kTestSource), pin_(*this, std::move(script)) {}

CTestSource::~CTestSource() {
    // Stopped in the destructor's body because `pin_` still exists here; members are destroyed
    // after the body.
    Stop();
}

// The sink.

CRecordingPin::CRecordingPin(CFilterCore& filter, SinkScript script)
    : CBaseInputPin("In", filter), script_(std::move(script)) {}

HRESULT CRecordingPin::Receive(IMediaSample* sample) {
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    std::uint8_t* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || sample->GetActualDataLength() < 4)
        return E_FAIL;
    Received got;
    std::memcpy(&got.number, data, sizeof got.number);
    REFERENCE_TIME stop = 0;
    sample->GetTime(&got.start, &stop);
    got.discontinuity = sample->IsDiscontinuity() == S_OK;

    std::unique_lock hold(lock_);
    // CheckStreaming ran before the lock was taken, so Inactive may have come in between; this
    // second test under the lock catches that.
    if (inactive_)
        return VFW_E_WRONG_STATE;
    // Recorded before the blocking wait, so a test can wait for a sample whose Receive is still
    // held. A sample refused after the wait therefore stays in the list.
    received_.push_back(got);
    if (script_.keepSamples)
        kept_.emplace_back(sample);
    changed_.notify_all();
    if (script_.blockReceive) {
        // Waiting gives up `lock_`, which lets LetGo and Inactive in. `released_` is not reset, so
        // after one LetGo later samples no longer block.
        changed_.wait(hold, [this] { return released_ || inactive_; });
        // Inactivity wins over a release: if both have happened, the sample is refused.
        if (inactive_)
            return VFW_E_WRONG_STATE;
    }
    return S_OK;
}

HRESULT CRecordingPin::EndOfStream() {
    std::lock_guard hold(lock_);
    ++endOfStreams_;
    changed_.notify_all();
    return S_OK;
}

HRESULT CRecordingPin::GetAllocator(IMemAllocator** allocator) {
    if (script_.noAllocator) {
        if (allocator != nullptr)
            *allocator = nullptr;
        return VFW_E_NO_ALLOCATOR;
    }
    return CBaseInputPin::GetAllocator(allocator);
}

HRESULT CRecordingPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) {
    if (!script_.requirements)
        return CBaseInputPin::GetAllocatorRequirements(properties);
    *properties = *script_.requirements;
    return S_OK;
}

HRESULT CRecordingPin::Inactive() {
    // A blocked Receive lets go, as a renderer does when it stops.
    stateAtInactive = Filter().State();
    {
        std::lock_guard hold(lock_);
        inactive_ = true;
        changed_.notify_all();
    }
    // Called after `lock_` is free again, so a Receive that is waking up can take the lock and
    // return.
    return CBaseInputPin::Inactive();
}

HRESULT CRecordingPin::Active() {
    stateAtActive = Filter().State();
    std::lock_guard hold(lock_);
    // Reopens the pin after a stop. Samples and ends of stream already recorded are kept, so
    // counts run on over a restart.
    inactive_ = false;
    return S_OK;
}

HRESULT CRecordingPin::Run(REFERENCE_TIME start) {
    runStart = start;
    return S_OK;
}

void CRecordingPin::LetGo() {
    // Declared outside the locked block: the swapped-out references are dropped at the end of the
    // function, after `lock_` is free, because releasing a sample calls into its allocator.
    std::vector<ComPtr<IMediaSample>> kept;
    {
        std::lock_guard hold(lock_);
        released_ = true;
        kept.swap(kept_);
        changed_.notify_all();
    }
}

std::vector<Received> CRecordingPin::ReceivedSamples() const {
    std::lock_guard hold(lock_);
    return received_;
}

int CRecordingPin::EndOfStreams() const {
    std::lock_guard hold(lock_);
    return endOfStreams_;
}

// Counts the samples since the pin was made, not since this call, so it returns at once when
// enough have already come.
bool CRecordingPin::WaitForSamples(std::size_t count, int timeoutMs) const {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                             [&] { return received_.size() >= count; });
}

bool CRecordingPin::WaitForEndOfStream(int timeoutMs, int count) const {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                             [&] { return endOfStreams_ >= count; });
}

HRESULT CRecordingPin::GetMediaType(int position, CMediaType* type) {
    if (position < 0 || static_cast<std::size_t>(position) >= script_.offered.size())
        return VFW_S_NO_MORE_ITEMS;
    *type = script_.offered[static_cast<std::size_t>(position)];
    return S_OK;
}

HRESULT CRecordingPin::CheckMediaType(const CMediaType* type) {
    if (script_.accepted.empty())
        return type->majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
    return Accepts(script_.accepted, *type) ? S_OK : S_FALSE;
}

CTestSink::CTestSink(SinkScript script) : CBaseFilter(kTestSink), pin_(*this, std::move(script)) {}

CTestSink::~CTestSink() {
    Stop();
}

// The chain.

Chain::Chain(SourceScript sourceScript, SinkScript sinkScript)
    : events(new EventLog),
      source(new CTestSource(std::move(sourceScript))),
      sink(new CTestSink(std::move(sinkScript))) {
    source->JoinFilterGraph(events.Get(), "source");
    sink->JoinFilterGraph(events.Get(), "sink");
}

Chain::~Chain() {
    // Gives back kept samples and frees a blocked Receive first, so the streaming thread is not
    // left waiting on either while the filters stop.
    sink->Pin().LetGo();
    // Must come before the disconnects, which answer VFW_E_NOT_STOPPED while a filter is paused or
    // running.
    Stop();
    source->Pin().Disconnect();
    sink->Pin().Disconnect();
    source->JoinFilterGraph(nullptr, nullptr);
    sink->JoinFilterGraph(nullptr, nullptr);
}

HRESULT Chain::Connect(const CMediaType* type) {
    return source->Pin().Connect(&sink->Pin(), type);
}

HRESULT Chain::Pause() {
    // The sink goes first so that it is ready before the source starts to push. If it fails, the
    // source is left alone; success codes other than S_OK go on to the source.
    const HRESULT hr = sink->Pause();
    return FAILED(hr) ? hr : source->Pause();
}

HRESULT Chain::Run() {
    const HRESULT hr = sink->Run(0);
    return FAILED(hr) ? hr : source->Run(0);
}

void Chain::Stop() {
    // The sink first again: becoming inactive frees a Receive that would otherwise hold the
    // source's streaming thread.
    sink->Stop();
    source->Stop();
}

}  // namespace velvica::testing
