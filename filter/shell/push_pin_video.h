#pragma once
// CPushPinUdpVideo: the video output pin. It offers the video type the filter built for the
// chosen stream, takes reassembled video frames from the video queue, stamps them (see
// VideoTimestamps) and reports format changes: to the graph as events, and downstream by
// offering the changed type to the connected pin.

#include <atomic>
#include <cstdint>

#include "filter/input/pipeline_context.h"
#include "filter/shell/push_pin.h"
#include "filter/shell/video_timestamps.h"
#include "platform/media/media_type.h"
#include "platform/sync/critical_section.h"

namespace velvica {

class CSubtitleOutput;

class CPushPinUdpVideo final : public CPushPin, private VideoStampHost {
public:
    // `type` is the filter's video type, guarded by `typeLock`; `timestampMode` is the
    // filter's (0 frame-duration mode, otherwise PTS mode); `subtitles` gets the first video
    // PTS and the PTS wraps.
    CPushPinUdpVideo(CFilterCore& filter, PipelineContext& pipeline, CriticalSection& typeLock,
                     CMediaType& type, const std::atomic<std::int32_t>& timestampMode,
                     CSubtitleOutput& subtitles);

    // The chosen stream's format and picture-unit duration, from SelectStreams.
    void SetFormat(std::int32_t aspectX, std::int32_t aspectY, std::int32_t width,
                   std::int32_t height, std::int64_t unitNum, std::int64_t unitDen);
    VideoTimestamps::Format CurrentFormat() const { return timestamps_.CurrentFormat(); }

protected:
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT GetMediaType(CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    // VideoStampHost.
    void PostEvent(std::int32_t code, std::intptr_t param1, std::intptr_t param2) override;
    void OfferFormat(std::int32_t aspectX, std::int32_t aspectY, std::int32_t width,
                     std::int32_t height) override;
    void SetSubtitleFirstVideoPts(std::uint64_t pts) override;
    void AddSubtitleWrap() override;

    PipelineContext& pipeline_;
    CriticalSection& typeLock_;
    CMediaType& type_;
    const std::atomic<std::int32_t>& timestampMode_;
    CSubtitleOutput& subtitles_;
    VideoTimestamps timestamps_;
};

}  // namespace velvica
