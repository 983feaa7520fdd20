// The fake filters' pins and the helpers the graph engine tests share.

#include "tests/graph_engine/fake_filters.h"

#include <algorithm>
#include <cstring>

#include "platform/sync/waitable.h"

namespace velvica::player::graph::fakes {

namespace {

// A format type of the tests' own, so that the fakes' types are complete.
constexpr GUID kFakeFormat = MakeGuid("{6C1E2A40-8D3B-4F57-9A61-0B2C3D4E5FF0}");
constexpr std::int32_t kBufferBytes = 64;

// Raises the request to at least 2 buffers of 64 bytes with alignment 1 and keeps larger wishes: 1
// buffer of 1000 bytes becomes 2 of 1000. Success is judged by the result code alone, as the
// actual properties are dropped.
HRESULT SetSmallBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    ALLOCATOR_PROPERTIES wanted = *request;
    wanted.cBuffers = std::max(wanted.cBuffers, 2);
    wanted.cbBuffer = std::max(wanted.cbBuffer, kBufferBytes);
    wanted.cbAlign = std::max(wanted.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(&wanted, &actual);
}

}  // namespace

CallLog& CallLog::Instance() {
    static CallLog log;
    return log;
}

void CallLog::Add(const std::string& entry) {
    std::lock_guard hold(lock_);
    entries_.push_back(entry);
}

// Returns a copy taken under the lock, so a caller can walk it while filters on other threads go
// on logging.
std::vector<std::string> CallLog::Entries() const {
    std::lock_guard hold(lock_);
    return entries_;
}

// Gives back the labels with the suffix cut off, in call order: "video decoder:Stop" is found by
// "Stop" and returned as "video decoder".
std::vector<std::string> CallLog::Calls(const std::string& call) const {
    const std::string suffix = ":" + call;
    std::vector<std::string> found;
    for (const std::string& entry : Entries()) {
        // The strict comparison keeps the subtraction below from wrapping around and skips an
        // entry with an empty label.
        if (entry.size() > suffix.size() &&
            entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) == 0) {
            found.push_back(entry.substr(0, entry.size() - suffix.size()));
        }
    }
    return found;
}

void CallLog::Clear() {
    std::lock_guard hold(lock_);
    entries_.clear();
}

CMediaType TypeOf(const GUID& major, const GUID& subtype) {
    CMediaType type;
    type.majortype = major;
    type.subtype = subtype;
    const std::uint8_t block[8] = {};
    type.SetFormat(kFakeFormat, block, sizeof block);
    return type;
}

// The list is moved into the returned function, which therefore owns it and can outlive the
// caller's arguments.
TypeFilter AcceptSubtypes(std::vector<GUID> subtypes) {
    return [subtypes = std::move(subtypes)](const CMediaType& type) {
        return std::find(subtypes.begin(), subtypes.end(), type.subtype) != subtypes.end();
    };
}

TypeFilter AcceptMajor(const GUID& major) {
    return [major](const CMediaType& type) { return type.majortype == major; };
}

// --- FakeSource ---

FakeSource::FakeSource(std::string label, std::vector<SourcePinLayout> pins)
    : FakeFilter(kFakeSourceClsid, std::move(label)) {
    for (SourcePinLayout& layout : pins)
        pins_.push_back(std::make_unique<OutPin>(*this, std::move(layout)));
}

// Stops while the pins still exist, since their streaming threads use them; a base class
// destructor would run too late. It also adds one more "Stop" entry to the log when the filter is
// destroyed.
FakeSource::~FakeSource() {
    Stop();
}

CBasePin* FakeSource::GetPin(int n) {
    return n >= 0 && n < GetPinCount() ? pins_[static_cast<std::size_t>(n)].get() : nullptr;
}

// The base class is built before layout_, so the name is read before the layout is moved from.
FakeSource::OutPin::OutPin(FakeSource& filter, SourcePinLayout layout)
    : CSourceStream(layout.name, filter), layout_(std::move(layout)) {}

HRESULT FakeSource::OutPin::GetMediaType(CMediaType* type) {
    *type = layout_.type;
    return S_OK;
}

HRESULT FakeSource::OutPin::DecideBufferSize(IMemAllocator* allocator,
                                             ALLOCATOR_PROPERTIES* request) {
    return SetSmallBuffers(allocator, request);
}

// Starts the count again with each new thread, so a source that is stopped and restarted pushes
// its full number of samples again, with times from 0.
HRESULT FakeSource::OutPin::OnThreadCreate() {
    sent_ = 0;
    return S_OK;
}

// Runs on the pin's streaming thread, once per sample; S_FALSE ends the stream.
HRESULT FakeSource::OutPin::FillBuffer(IMediaSample* sample) {
    if (sent_ >= layout_.samples) {
        // With holdAtEnd the thread blocks here until a stop is requested, so that the end of the
        // stream does not come by itself.
        if (layout_.holdAtEnd)
            StopRequestEvent().Wait(INFINITE);
        return S_FALSE;
    }
    // Times are in 100 ns units, so samples last 40 ms and follow each other without gaps: the
    // third (sent_ is 2) runs from 800'000 to 1'200'000, or 80 to 120 ms.
    REFERENCE_TIME start = sent_ * 400'000;
    REFERENCE_TIME stop = start + 400'000;
    sample->SetTime(&start, &stop);
    sample->SetActualDataLength(16);
    sample->SetSyncPoint(true);
    ++sent_;
    return S_OK;
}

// --- FakeTransform ---

FakeTransform::FakeTransform(const CLSID& clsid, std::string label, TypeFilter accepts,
                             CMediaType output)
    : FakeFilter(clsid, std::move(label)),
      input_(*this, std::move(accepts)),
      output_(*this, std::move(output)) {}

FakeTransform::~FakeTransform() {
    Stop();
}

CBasePin* FakeTransform::GetPin(int n) {
    if (n == 0)
        return &input_;
    return n == 1 ? &output_ : nullptr;
}

FakeTransform::InPin::InPin(FakeTransform& filter, TypeFilter accepts)
    : CBaseInputPin("In", filter), filter_(filter), accepts_(std::move(accepts)) {}

// S_FALSE is the refusal here, yet it passes SUCCEEDED, so callers have to compare with S_OK.
HRESULT FakeTransform::InPin::CheckMediaType(const CMediaType* type) {
    return type != nullptr && accepts_(*type) ? S_OK : S_FALSE;
}

// Counts the sample before looking at the output, so `received` also grows when nothing is
// connected downstream. The result of the delivery is handed back, which lets a refusal downstream
// reach the sender.
HRESULT FakeTransform::InPin::Receive(IMediaSample* sample) {
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    ++filter_.received;
    if (!filter_.output_.IsConnected())
        return S_OK;
    ComPtr<IMediaSample> out;
    if (FAILED(filter_.output_.GetDeliveryBuffer(out.Put())))
        return S_FALSE;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // Times are passed on only if the input sample has them.
    if (SUCCEEDED(sample->GetTime(&start, &stop)))
        out->SetTime(&start, &stop);
    // Only the length is carried over, not the bytes, and it is capped at the output buffer: 100
    // bytes into a 64-byte buffer are marked as 64.
    out->SetActualDataLength(std::min(sample->GetActualDataLength(), out->GetSize()));
    return filter_.output_.Deliver(out.Get());
}

HRESULT FakeTransform::InPin::EndOfStream() {
    if (filter_.output_.IsConnected())
        filter_.output_.DeliverEndOfStream();
    return S_OK;
}

FakeTransform::OutPin::OutPin(FakeTransform& filter, CMediaType type)
    : CBaseOutputPin("Out", filter), type_(std::move(type)) {}

// Compares only the major type and subtype; the format block plays no part.
HRESULT FakeTransform::OutPin::CheckMediaType(const CMediaType* type) {
    return type != nullptr && type->majortype == type_.majortype && type->subtype == type_.subtype
               ? S_OK
               : S_FALSE;
}

// Offers a single type at position 0. The answer for other positions is a success code too, so a
// plain SUCCEEDED test does not end an enumeration.
HRESULT FakeTransform::OutPin::GetMediaType(int position, CMediaType* type) {
    if (position != 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = type_;
    return S_OK;
}

HRESULT FakeTransform::OutPin::DecideBufferSize(IMemAllocator* allocator,
                                                ALLOCATOR_PROPERTIES* request) {
    return SetSmallBuffers(allocator, request);
}

FakeVideoDecoder::FakeVideoDecoder()
    : FakeTransform(CLSID_VideoDecoder, "video decoder",
                    AcceptSubtypes({MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_MPEG1Video,
                                    MEDIASUBTYPE_H264, MEDIASUBTYPE_AVC1}),
                    TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_IYUV)) {}

FakeAudioDecoder::FakeAudioDecoder()
    : FakeTransform(CLSID_AudioDecoder, "audio decoder",
                    AcceptSubtypes({MEDIASUBTYPE_MPEG1Audio, MEDIASUBTYPE_MPEG1AudioPayload,
                                    MEDIASUBTYPE_MPEG2_AUDIO, MEDIASUBTYPE_DOLBY_AC3}),
                    TypeOf(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)) {}

// LATM is absent from the other audio decoder's list, so the subtype alone decides between the
// two.
FakeAacDecoder::FakeAacDecoder()
    : FakeTransform(CLSID_AacDecoder, "aac decoder", AcceptSubtypes({MEDIASUBTYPE_LATM_AAC}),
                    TypeOf(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)) {}

// --- Renderers ---

FakeSink::FakeSink(std::string label, std::vector<InputLayout> inputs)
    : FakeRendererBase(kFakeSinkClsid, std::move(label), std::move(inputs)) {}

// Both inputs take the same subtypes, so the type does not tell which pin a stream belongs on.
FakeVideoRenderer::FakeVideoRenderer()
    : FakeRendererBase(CLSID_VideoMixingRenderer9, "video renderer",
                       {{"VMR Input0", AcceptSubtypes({MEDIASUBTYPE_IYUV, MEDIASUBTYPE_ARGB32})},
                        {"VMR Input1", AcceptSubtypes({MEDIASUBTYPE_IYUV, MEDIASUBTYPE_ARGB32})}}) {
}

FakeAudioRenderer::FakeAudioRenderer()
    : FakeRendererBase(CLSID_AudioRenderer, "audio renderer",
                       {{"Audio Input pin", AcceptSubtypes({MEDIASUBTYPE_PCM})}}) {}

// Volume is in hundredths of a decibel, from -10000 (silence) to 0 (full). A value outside, such
// as 1, is refused and leaves the old volume in place.
HRESULT FakeAudioRenderer::put_Volume(std::int32_t volume) {
    if (volume < -10000 || volume > 0)
        return E_INVALIDARG;
    volume_ = volume;
    return S_OK;
}

HRESULT FakeAudioRenderer::get_Volume(std::int32_t* volume) {
    if (volume == nullptr)
        return E_POINTER;
    *volume = volume_;
    return S_OK;
}

// Time stands still until the test changes `now`.
HRESULT FakeClock::GetTime(REFERENCE_TIME* time) {
    if (time == nullptr)
        return E_POINTER;
    *time = now;
    return S_OK;
}

// --- Helpers ---

CLSID ClassOf(IBaseFilter* filter) {
    // Stays all zeros for a null filter.
    CLSID clsid{};
    if (filter != nullptr)
        filter->GetClassID(&clsid);
    return clsid;
}

std::vector<CLSID> FilterClasses(IGraphBuilder* graph) {
    std::vector<CLSID> classes;
    for (int i = 0;; ++i) {
        ComPtr<IBaseFilter> filter;
        // Anything but S_OK ends the walk, including success codes, since the loop has no other
        // bound.
        if (graph->EnumFilter(i, filter.Put()) != S_OK)
            break;
        classes.push_back(ClassOf(filter.Get()));
    }
    return classes;
}

CMediaType ConnectionType(IPin* pin) {
    CMediaType type;
    pin->ConnectionMediaType(&type);
    return type;
}

bool Connected(IPin* pin) {
    ComPtr<IPin> other;
    // Needs both a success code and a peer; the reference to the peer is released on return.
    return SUCCEEDED(pin->ConnectedTo(other.Put())) && other;
}

}  // namespace velvica::player::graph::fakes
