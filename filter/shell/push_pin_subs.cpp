// The DVB subtitle output pin.

#include "filter/shell/push_pin_subs.h"

#include "filter/shell/output_media_types.h"
#include "filter/shell/pin_buffers.h"
#include "platform/debug/debug_output.h"

namespace velvica {

namespace {

// Fills each subtitle sample with a whole picture that output_ makes from the subtitle queue for
// the current stream time. Unlike the audio pin, this pin owns its media type and the lock around
// it. SetPictureAspect changes both the output and that type, while the other methods hand the
// type out, check an offered one or negotiate buffers.
constexpr PinBufferNeeds kSubtitleBuffers{"Deciding buffer size for Subtitle Output:\n",
                                          "Subtitle buffer size set.", 1, kSubtitleSampleBytes};

}  // namespace

CPushPinUdpSubs::CPushPinUdpSubs(CFilterCore& filter, PipelineContext& pipeline)
    : CPushPin("DVB-Subtitles", filter), pipeline_(pipeline), type_(BuildSubtitleMediaType()) {}

void CPushPinUdpSubs::SetPictureAspect(std::int32_t x, std::int32_t y) {
    output_.SetPictureAspect(x, y);
    // Guards type_ against a GetMediaType on another thread; output_ is updated before the lock is
    // taken.
    AutoLock hold(typeLock_);
    // The qualified name picks the free function; unqualified, the member of the same name would
    // hide it.
    velvica::SetPictureAspect(type_, x, y);
}

HRESULT CPushPinUdpSubs::FillBuffer(IMediaSample* sample) {
    if (sample == nullptr)
        return E_POINTER;
    // Without a clock the time stays where it was.
    REFERENCE_TIME now = 0;
    if (SUCCEEDED(Filter().StreamTime(now)))
        now_ = now;
    if (StopEvent().IsSet() || StopRequested())
        return S_FALSE;
    CSampleQueue& queue = pipeline_.subtitleQueue;
    // Read before FillFrame gets the queue, so the flag tells the state before that call can
    // change it.
    const bool queueWasEmpty = queue.Count() == 0;
    std::uint8_t* buffer = nullptr;
    const HRESULT hr = sample->GetPointer(&buffer);
    if (FAILED(hr)) {
        OutputDebugStringA("Subtitles pin: GetPointer error.\n");
        return hr;
    }
    // Checked before anything is written, since FillFrame gets only the bare pointer and no size.
    if (sample->GetSize() < kSubtitleSampleBytes)
        return E_FAIL;
    output_.FillFrame(now_, queueWasEmpty, queue, buffer);
    sample->SetActualDataLength(kSubtitleSampleBytes);
    return S_OK;
}

HRESULT CPushPinUdpSubs::GetMediaType(CMediaType* type) {
    if (type == nullptr)
        return E_POINTER;
    AutoLock hold(typeLock_);
    *type = type_;
    return S_OK;
}

HRESULT CPushPinUdpSubs::CheckMediaType(const CMediaType* type) {
    if (type != nullptr && IsAcceptedSubtitleType(*type)) {
        OutputDebugStringA("Checking Media Type for DVB Subtitles: OK\n");
        return S_OK;
    }
    OutputDebugStringA("Checking Media Type for DVB Subtitles: Failed\n");
    return S_FALSE;
}

HRESULT CPushPinUdpSubs::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    AutoLock hold(typeLock_);
    return NegotiateBuffers(kSubtitleBuffers, allocator, request);
}

}  // namespace velvica
