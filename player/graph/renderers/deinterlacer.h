#pragma once
// Deinterlacer: turns interlaced I420 pictures into progressive ones through a libavfilter
// graph. Each mode has an identifier of this renderer's own:
// - kDeinterlaceBwdif: "bwdif", one picture per field (twice the frame rate), field order
//   from the pictures;
// - kDeinterlaceYadif: "yadif", one picture per frame.
// Both look one frame ahead, so a picture comes out when the next one went in; Drain gives
// out the last ones at the end of a stream. Times are 100-ns units; an output picture gets
// the time of its field.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/com/guid.h"
#include "platform/media/media_time.h"

struct AVFrame;
struct AVFilterGraph;
struct AVFilterContext;

namespace velvica::player::graph {

inline constexpr GUID kDeinterlaceBwdif = MakeGuid("{6E1B7A2C-3D94-4F5E-8A61-2B7C9D0E4F13}");
inline constexpr GUID kDeinterlaceYadif = MakeGuid("{6E1B7A2C-3D94-4F5E-8A61-2B7C9D0E4F14}");

struct DeinterlaceModeInfo {
    GUID mode;
    const char* filter;   // the libavfilter graph
    int outputsPerFrame;  // 2: one picture per field
};

// The modes in the order of preference.
std::span<const DeinterlaceModeInfo> DeinterlaceModes();
// The mode's facts, or null for an identifier that is no mode.
const DeinterlaceModeInfo* FindDeinterlaceMode(const GUID& mode);

struct AvFrameDeleter {
    void operator()(AVFrame* frame) const;
};
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;

// One progressive picture out of the deinterlacer: YUV 4:2:0 planes in `frame`.
struct DeinterlacedPicture {
    AvFramePtr frame;
    std::optional<REFERENCE_TIME> start;  // none when the input had no time
};

class Deinterlacer {
public:
    Deinterlacer() = default;
    ~Deinterlacer();
    Deinterlacer(const Deinterlacer&) = delete;
    Deinterlacer& operator=(const Deinterlacer&) = delete;

    // Sets the filter up for width x height pictures, the top field first or not. False
    // for an unknown mode or a graph libavfilter refuses.
    bool Open(const GUID& mode, std::int32_t width, std::int32_t height, bool topFieldFirst);
    void Close();
    bool IsOpen() const { return graph_ != nullptr; }
    const GUID& Mode() const { return mode_; }
    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    bool TopFieldFirst() const { return topFieldFirst_; }
    int OutputsPerFrame() const;

    // Takes one picture (I420 planes) and appends the pictures that became ready to `out`.
    // False when the filter failed; it is closed then.
    bool Push(const std::uint8_t* const planes[3], const std::int32_t pitches[3],
              std::optional<REFERENCE_TIME> start, std::vector<DeinterlacedPicture>& out);
    // Ends the input: appends the pictures still held and closes the filter.
    void Drain(std::vector<DeinterlacedPicture>& out);

private:
    void Collect(std::vector<DeinterlacedPicture>& out);

    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    GUID mode_ = GUID_NULL;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    bool topFieldFirst_ = true;
};

}  // namespace velvica::player::graph
