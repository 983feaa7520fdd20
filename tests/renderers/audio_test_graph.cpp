// The tone source, the event log, the test graph and the SDL driver setting.

#include "tests/renderers/audio_test_graph.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/media/format_blocks.h"
#include "platform/media/media_guids.h"

namespace velvica::player::graph::audio_testing {

namespace {

constexpr CLSID kToneSource = MakeGuid("{8C1E4A60-5D2B-4F3A-9E71-2B3C4D5E6F70}");

}  // namespace

CMediaType PcmType(int channels, int rate) {
    CMediaType type;
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    // `wave` refers to the format block inside `type`, so the assignments below fill the type that
    // is returned. For stereo at 48000 the block is 4 bytes and the byte rate 192000.
    auto& wave = type.AllocFormat<WAVEFORMATEX>(FORMAT_WaveFormatEx);
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = static_cast<std::uint16_t>(channels);
    wave.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    wave.wBitsPerSample = 16;
    wave.nBlockAlign = static_cast<std::uint16_t>(channels * 2);
    wave.nAvgBytesPerSec = static_cast<std::uint32_t>(rate * channels * 2);
    return type;
}

// The source.

CToneStream::CToneStream(CFilterCore& filter, ToneScript script)
    : CSourceStream("Tone", filter), script_(std::move(script)) {}

// Rounds down to whole frames before turning them into bytes, so a sample never ends inside a
// frame. 20 ms at 48000 in stereo is 960 frames, or 3840 bytes. A type without a wave format gives
// 0, which lets DecideBufferSize ask about a `changedType` that was never set.
std::int32_t CToneStream::SampleBytes(const CMediaType& type) const {
    const auto* wave = type.FormatAs<WAVEFORMATEX>();
    if (wave == nullptr)
        return 0;
    const std::int64_t frames =
        script_.sampleDuration * static_cast<std::int64_t>(wave->nSamplesPerSec) / kUnitsPerSecond;
    return static_cast<std::int32_t>(frames * wave->nBlockAlign);
}

// Runs on the streaming thread, once per sample; S_FALSE tells the base class that the stream is
// over.
HRESULT CToneStream::FillBuffer(IMediaSample* sample) {
    if (next_ >= script_.samples) {
        if (!script_.waitForStop)
            return S_FALSE;
        // Blocking here keeps the end of the stream from being announced until a stop is
        // requested.
        StopRequestEvent().Wait(INFINITE);
        return S_FALSE;
    }
    std::uint8_t* data = nullptr;
    const HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr))
        return hr;
    // With `changeAfter` 2, samples 0 to 2 have the first type and sample 3 is the first changed
    // one. -1 turns the change off.
    const bool changed = script_.changeAfter >= 0 && next_ > script_.changeAfter;
    const CMediaType& type = changed ? script_.changedType : script_.type;
    const std::vector<std::int16_t>& frame = changed ? script_.changedFrame : script_.frame;
    // Later samples do not repeat the type, so the receiver has to remember it from this one.
    if (changed && next_ == script_.changeAfter + 1)
        sample->SetMediaType(&type);
    // This fits the buffer because DecideBufferSize asked for the larger of the two types' sizes.
    const std::int32_t bytes = SampleBytes(type);
    auto* out = reinterpret_cast<std::int16_t*>(data);
    const std::size_t values = static_cast<std::size_t>(bytes) / sizeof(std::int16_t);
    for (std::size_t i = 0; i < values; ++i)
        out[i] = frame[i % frame.size()];
    sample->SetActualDataLength(bytes);
    // With 20 ms samples, `gapAfter` 4 and a gap of 100 ms, sample 4 starts at 80 ms and sample 5
    // at 200 ms instead of 100 ms. The gap shifts all later samples alike, so they stay
    // consecutive after the hole.
    const REFERENCE_TIME start =
        script_.firstStart + next_ * script_.sampleDuration +
        (script_.gapAfter >= 0 && next_ > script_.gapAfter ? script_.gap : 0);
    const REFERENCE_TIME stop = start + script_.sampleDuration;
    sample->SetTime(&start, &stop);
    ++next_;
    return S_OK;
}

HRESULT CToneStream::Deliver(IMediaSample* sample) {
    const HRESULT hr = CSourceStream::Deliver(sample);
    // The answer is stored before the count goes up, so a test that sees the new count also sees
    // this answer or a later one. S_FALSE is a success code too, but it is not counted as
    // delivered.
    lastDeliver = hr;
    if (hr == S_OK)
        ++delivered;
    return hr;
}

// The connection is offered the first type only; `changedType` arrives later, attached to a
// sample.
HRESULT CToneStream::GetMediaType(CMediaType* type) {
    *type = script_.type;
    return S_OK;
}

HRESULT CToneStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    // The request is treated as a minimum and only ever raised: to four buffers, and to the
    // largest sample of either type.
    ALLOCATOR_PROPERTIES wanted = *request;
    wanted.cBuffers = std::max(wanted.cBuffers, 4);
    wanted.cbBuffer =
        std::max({wanted.cbBuffer, SampleBytes(script_.type), SampleBytes(script_.changedType)});
    ALLOCATOR_PROPERTIES actual;
    const HRESULT hr = allocator->SetProperties(&wanted, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may succeed and still grant less than was asked. Smaller buffers are refused
    // because FillBuffer would write past their end.
    return actual.cbBuffer < wanted.cbBuffer ? E_FAIL : S_OK;
}

// Each new streaming thread plays the script from sample 0 again, while `delivered` keeps counting
// across restarts.
HRESULT CToneStream::OnThreadCreate() {
    next_ = 0;
    return S_OK;
}

CToneSource::CToneSource(ToneScript script)
    : CBaseFilter(kToneSource), pin_(*this, std::move(script)) {}

CToneSource::~CToneSource() {
    // The streaming thread works on `pin_`, so it has to end before the members are destroyed.
    Stop();
}

// The event log.

HRESULT AudioEventLog::Notify(std::int32_t code, std::intptr_t, std::intptr_t) {
    {
        // The lock is released before the notification, so a woken waiter does not run straight
        // into it.
        std::lock_guard hold(lock_);
        codes_.push_back(code);
    }
    posted_.notify_all();
    return S_OK;
}

int AudioEventLog::Count(std::int32_t code) const {
    std::lock_guard hold(lock_);
    return static_cast<int>(std::count(codes_.begin(), codes_.end(), code));
}

bool AudioEventLog::WaitFor(std::int32_t code, int timeoutMs, int count) const {
    std::unique_lock hold(lock_);
    // All events since the log was created count, so one that came before the call satisfies the
    // wait at once. To wait for a second event of the same code, pass a `count` of 2.
    return posted_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        return std::count(codes_.begin(), codes_.end(), code) >= count;
    });
}

// The graph.

AudioGraph::AudioGraph(ToneScript script)
    : events(new AudioEventLog),
      source(new CToneSource(std::move(script))),
      renderer(new CAudioRenderer) {
    source->JoinFilterGraph(events.Get(), "tone");
    renderer->JoinFilterGraph(events.Get(), "audio renderer");
    source->SetSyncSource(renderer.Get());
    renderer->SetSyncSource(renderer.Get());
}

AudioGraph::~AudioGraph() {
    // Streaming stops before the pins are separated, and each side is disconnected because each
    // keeps its own end of the connection.
    Stop();
    source->Pin().Disconnect();
    renderer->GetPin(0)->Disconnect();
    // The renderer holds itself as its clock until told otherwise.
    source->SetSyncSource(nullptr);
    renderer->SetSyncSource(nullptr);
    // The filters leave the graph while `events` still exists, as members are destroyed only after
    // this body.
    source->JoinFilterGraph(nullptr, nullptr);
    renderer->JoinFilterGraph(nullptr, nullptr);
}

HRESULT AudioGraph::Connect() {
    // The null type leaves the choice to the pins, which settle on what CToneStream::GetMediaType
    // offers.
    return source->Pin().Connect(renderer->GetPin(0), nullptr);
}

HRESULT AudioGraph::Pause() {
    // The renderer goes first so that it is ready when the source's thread starts to deliver. If
    // it fails, the source is not started.
    HRESULT hr = renderer->Pause();
    if (FAILED(hr))
        return hr;
    return source->Pause();
}

HRESULT AudioGraph::Run(REFERENCE_TIME delay) {
    // As a graph does: from Stopped through Paused, until the renderer has its first sound.
    FILTER_STATE state = State_Stopped;
    renderer->GetState(0, &state);
    if (state == State_Stopped) {
        const HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
        // Waits up to two seconds for the first sound; the result is not checked, so a timeout
        // still leads on to Run.
        renderer->GetState(2000, &state);
    }
    // The clock is read after the wait, so prerolling does not use up the delay. Both filters get
    // the same start and so agree on stream time.
    const REFERENCE_TIME start = ClockTime() + delay;
    HRESULT hr = renderer->Run(start);
    if (FAILED(hr))
        return hr;
    return source->Run(start);
}

HRESULT AudioGraph::Stop() {
    // Stopping the renderer first releases a source thread that is blocked delivering to it;
    // otherwise stopping the source could wait on that thread forever.
    const HRESULT hr = renderer->Stop();
    source->Stop();
    return hr;
}

REFERENCE_TIME AudioGraph::ClockTime() {
    REFERENCE_TIME now = 0;
    renderer->GetTime(&now);
    return now;
}

// The SDL driver.

SdlAudioDriver::SdlAudioDriver(const char* driver, const std::string& diskFile) {
    // SDL reads these variables when its audio starts, so this object must be created before the
    // renderer opens the device. They apply to the whole process.
    setenv("SDL_AUDIODRIVER", driver, 1);
    if (!diskFile.empty())
        setenv("SDL_DISKAUDIOFILE", diskFile.c_str(), 1);
}

SdlAudioDriver::~SdlAudioDriver() {
    // The variables are removed, not put back to earlier values, so use one such object at a time.
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
}

std::vector<std::int16_t> ReadSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty and gives no samples.
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<std::int16_t> samples(bytes.size() / sizeof(std::int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(std::int16_t));
    return samples;
}

}  // namespace velvica::player::graph::audio_testing
