#pragma once
// IVideoRendererDiagnostics: what the video renderer counts about its presentation, for
// benchmarks and tests: pictures presented and dropped, and for each picture presented
// against a clock how late it was (the stream time at presentation minus the picture's
// start time; negative would be early).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/media/media_time.h"

namespace velvica::player::graph {

struct VideoRendererCounts {
    std::uint64_t presented = 0;
    // Pictures that were not presented: late ones skipped for a newer one that was due too,
    // and pictures that could not be presented (no surface, a refused sample).
    std::uint64_t dropped = 0;
};

class IVideoRendererDiagnostics : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{B3C1D5E2-7A48-4C96-9E1F-0D2A6B8C4E71}");

    virtual HRESULT GetCounts(VideoRendererCounts* counts) = 0;
    // The offsets of the presented pictures in presentation order (at most the first
    // kMaxRecordedOffsets since the last reset; pictures presented without a clock have none).
    virtual HRESULT GetPresentationOffsets(std::vector<REFERENCE_TIME>* offsets) = 0;
    // Starts counting from zero.
    virtual HRESULT ResetDiagnostics() = 0;

    static constexpr std::size_t kMaxRecordedOffsets = 1 << 18;

protected:
    ~IVideoRendererDiagnostics() = default;
};

inline constexpr IID IID_IVideoRendererDiagnostics = IVideoRendererDiagnostics::kIid;

}  // namespace velvica::player::graph
