// The audio output pin.

#include "filter/shell/push_pin_audio.h"

#include "filter/shell/output_media_types.h"
#include "filter/shell/pin_buffers.h"
#include "platform/debug/debug_output.h"

namespace velvica {

namespace {

// Feeds the audio output: each FillBuffer call takes one frame from the shared audio queue for the
// sample and stamps it, and timestamps_ reports back through PostEvent. With a file source the
// same call also opens or closes the reading throttle by the queue's depth. The media type belongs
// to the filter, so it is read only under typeLock_.
constexpr PinBufferNeeds kAudioBuffers{"Decide buffer size for Audio Output:\n",
                                       "Audio buffer size set.", 20, 512000};

// File source: the reading throttle opens when the audio queue drains to this many frames
// and closes above kThrottleCloseFrames.
constexpr std::int32_t kThrottleOpenFrames = 3;
constexpr std::int32_t kThrottleCloseFrames = 8;

}  // namespace

CPushPinUdpAudio::CPushPinUdpAudio(CFilterCore& filter, PipelineContext& pipeline,
                                   CriticalSection& typeLock, CMediaType& type)
    : CPushPin("Audio", filter), pipeline_(pipeline), typeLock_(typeLock), type_(type) {}

// Two separate stores: a reader can meet the new channel count beside the old sample rate.
void CPushPinUdpAudio::SetStreamFacts(std::uint16_t channels, std::uint32_t sampleRate) {
    channels_.store(channels);
    sampleRate_.store(sampleRate);
}

HRESULT CPushPinUdpAudio::FillBuffer(IMediaSample* sample) {
    if (!enabled_.load())
        return S_FALSE;
    if (sample == nullptr)
        return E_POINTER;
    CSampleQueue& queue = pipeline_.audioQueue;
    PesFramePtr frame;
    // A result other than S_OK goes back unchanged; the frame is dereferenced below only after
    // S_OK.
    const HRESULT taken = TakeFrameInto(sample, queue, "Audio pin: GetPointer error.\n", frame);
    if (taken != S_OK)
        return taken;

    const SampleStamp stamp = timestamps_.Stamp(*frame, *this);
    REFERENCE_TIME start = stamp.start;
    REFERENCE_TIME stop = stamp.start;
    sample->SetTime(&start, &stop);
    if (stamp.discontinuity)
        sample->SetDiscontinuity(true);

    if (pipeline_.IsFileSource()) {
        // Counted after this frame was taken. With 3 or fewer left the throttle opens, with 9 or
        // more it closes, and from 4 to 8 it stays as it is, so reading does not flip at a single
        // threshold.
        const std::int32_t left = queue.Count();
        if (left <= kThrottleOpenFrames)
            pipeline_.throttle.Set();
        else if (left > kThrottleCloseFrames)
            pipeline_.throttle.Reset();
    }
    return S_OK;
}

HRESULT CPushPinUdpAudio::GetMediaType(CMediaType* type) {
    if (type == nullptr)
        return E_POINTER;
    // SelectStreams replaces the type under this same lock, so the copy cannot mix an old and a
    // new type.
    AutoLock hold(typeLock_);
    *type = type_;
    return S_OK;
}

HRESULT CPushPinUdpAudio::CheckMediaType(const CMediaType* type) {
    if (type != nullptr && IsAcceptedAudioType(*type)) {
        OutputDebugStringA("Checking Media Type for Audio: OK\n");
        return S_OK;
    }
    OutputDebugStringA("Checking Media Type for Audio: Failed\n");
    return S_FALSE;
}

HRESULT CPushPinUdpAudio::DecideBufferSize(IMemAllocator* allocator,
                                           ALLOCATOR_PROPERTIES* request) {
    AutoLock hold(typeLock_);
    return NegotiateBuffers(kAudioBuffers, allocator, request);
}

void CPushPinUdpAudio::PostEvent(std::int32_t code, std::intptr_t param1, std::intptr_t param2) {
    Filter().NotifyEvent(code, param1, param2);
}

}  // namespace velvica
