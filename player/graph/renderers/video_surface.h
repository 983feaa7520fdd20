#pragma once
// CVideoSurface: one picture in memory as an IVideoSurface, either planar I420 (Y, then U
// and V at half the width and height, rounded up) or 32-bit ARGB (B, G, R, A bytes per
// pixel). The renderer's AllocateSurfaceHelper makes these for the presenter; the renderer
// writes pictures into them and the presenter reads them.

#include <cstdint>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/hresult.h"
#include "player/graph/vmr_interfaces.h"

namespace velvica::player::graph {

// The FOURCC of the surfaces' YUV format.
inline constexpr std::uint32_t kSurfaceI420 = 0x30323449;  // "I420"
// The largest width or height a surface may have.
inline constexpr std::int32_t kMaxSurfaceSide = 16384;

class CVideoSurface final : public ComObject<IVideoSurface> {
public:
    // A surface of `format` (kSurfaceI420 or kSurfaceArgb) and size: E_INVALIDARG for
    // another format or a side outside 1..kMaxSurfaceSide, E_OUTOFMEMORY. I420 surfaces start
    // black, ARGB ones transparent.
    static HRESULT Create(std::uint32_t format, std::int32_t width, std::int32_t height,
                          ComPtr<IVideoSurface>& surface);

    HRESULT GetDesc(Desc* desc) override;
    HRESULT GetPlanes(Planes* planes) override;

private:
    CVideoSurface(std::uint32_t format, std::int32_t width, std::int32_t height);
    ~CVideoSurface() override = default;

    const Desc desc_;
    std::vector<std::uint8_t> memory_;
    Planes planes_;
};

}  // namespace velvica::player::graph
