#pragma once
// CPushPinUdpSubs: the DVB subtitle output pin. It delivers whole 768 x 576 ARGB pictures:
// the current subtitle page, decoded when its time has come, or a transparent frame. It
// owns the subtitle output (decoder, page ids, the first video PTS and the wrap count),
// which the filter's decoding thread shares.

#include <cstdint>

#include "filter/input/pipeline_context.h"
#include "filter/shell/push_pin.h"
#include "filter/shell/subtitle_output.h"
#include "platform/media/media_type.h"
#include "platform/sync/critical_section.h"

namespace velvica {

class CPushPinUdpSubs final : public CPushPin {
public:
    CPushPinUdpSubs(CFilterCore& filter, PipelineContext& pipeline);

    CSubtitleOutput& Output() { return output_; }
    // The subtitle pictures' aspect ratio, written into the pin's type (4:3 until set).
    void SetPictureAspect(std::int32_t x, std::int32_t y);

protected:
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT GetMediaType(CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    PipelineContext& pipeline_;
    CSubtitleOutput output_;
    CriticalSection typeLock_;
    CMediaType type_;
    // The stream time of the last call that had a clock.
    REFERENCE_TIME now_ = 0;
};

}  // namespace velvica
