// The video output pin.

#include "filter/shell/push_pin_video.h"

#include "filter/shell/output_media_types.h"
#include "filter/shell/pin_buffers.h"
#include "filter/shell/subtitle_output.h"
#include "platform/debug/debug_output.h"

namespace velvica {

namespace {

constexpr PinBufferNeeds kVideoBuffers{"Decide buffer size for Video Output:\n",
                                       "Video buffer size set.", 10, 512000};

// File source without audio output: the reading throttle opens when the video queue drains
// to this many frames.
constexpr std::int32_t kThrottleOpenFrames = 3;

}  // namespace

CPushPinUdpVideo::CPushPinUdpVideo(CFilterCore& filter, PipelineContext& pipeline,
                                   CriticalSection& typeLock, CMediaType& type,
                                   const std::atomic<std::int32_t>& timestampMode,
                                   CSubtitleOutput& subtitles)
    : CPushPin("Video", filter),
      pipeline_(pipeline),
      typeLock_(typeLock),
      type_(type),
      timestampMode_(timestampMode),
      subtitles_(subtitles) {}

void CPushPinUdpVideo::SetFormat(std::int32_t aspectX, std::int32_t aspectY, std::int32_t width,
                                 std::int32_t height, std::int64_t unitNum, std::int64_t unitDen) {
    timestamps_.SetFormat(aspectX, aspectY, width, height, unitNum, unitDen);
}

HRESULT CPushPinUdpVideo::FillBuffer(IMediaSample* sample) {
    if (sample == nullptr)
        return E_POINTER;
    CSampleQueue& queue = pipeline_.videoQueue;
    PesFramePtr frame;
    const HRESULT taken = TakeFrameInto(sample, queue, "Video pin: GetPointer error.\n", frame);
    if (taken != S_OK)
        return taken;

    const SampleStamp stamp =
        timestamps_.Stamp(*frame, pipeline_.selection.video_type.load(std::memory_order_acquire),
                          timestampMode_.load(std::memory_order_relaxed), *this);
    REFERENCE_TIME start = stamp.start;
    REFERENCE_TIME stop = stamp.stop;
    sample->SetTime(&start, &stop);
    if (stamp.sync_point)
        sample->SetSyncPoint(true);
    if (stamp.discontinuity)
        sample->SetDiscontinuity(true);

    // File source: the audio pin keeps the reading in step with what it delivers. Without
    // audio output nothing would re-open the throttle that a full video queue closed, and a
    // video-only file would stop playing; the video pin re-opens it then.
    if (pipeline_.IsFileSource() && !pipeline_.selection.audio_enabled.load() &&
        queue.Count() <= kThrottleOpenFrames) {
        pipeline_.throttle.Set();
    }
    return S_OK;
}

HRESULT CPushPinUdpVideo::GetMediaType(CMediaType* type) {
    if (type == nullptr)
        return E_POINTER;
    AutoLock hold(typeLock_);
    *type = type_;
    return S_OK;
}

HRESULT CPushPinUdpVideo::CheckMediaType(const CMediaType* type) {
    if (type != nullptr && IsAcceptedVideoType(*type)) {
        OutputDebugStringA("Checking Media Type for video: OK\n");
        return S_OK;
    }
    OutputDebugStringA("Checking Media Type for video: Failed\n");
    return S_FALSE;
}

HRESULT CPushPinUdpVideo::DecideBufferSize(IMemAllocator* allocator,
                                           ALLOCATOR_PROPERTIES* request) {
    AutoLock hold(typeLock_);
    return NegotiateBuffers(kVideoBuffers, allocator, request);
}

void CPushPinUdpVideo::PostEvent(std::int32_t code, std::intptr_t param1, std::intptr_t param2) {
    Filter().NotifyEvent(code, param1, param2);
}

void CPushPinUdpVideo::OfferFormat(std::int32_t aspectX, std::int32_t aspectY, std::int32_t width,
                                   std::int32_t height) {
    CMediaType changed;
    {
        AutoLock hold(typeLock_);
        SetVideoFormat(type_, aspectX, aspectY, width, height);
        changed = type_;
    }
    // Downstream may take the new format or keep decoding with the old one; the frames tell
    // a decoder their size anyway.
    if (IPin* connected = GetConnected())
        connected->QueryAccept(&changed);
}

void CPushPinUdpVideo::SetSubtitleFirstVideoPts(std::uint64_t pts) {
    subtitles_.SetFirstVideoPts(pts);
}

void CPushPinUdpVideo::AddSubtitleWrap() {
    subtitles_.AddWrap();
}

}  // namespace velvica
