// CVideoSurface: the planes of an in-memory picture.

#include "player/graph/renderers/video_surface.h"

#include <cstring>
#include <new>

namespace velvica::player::graph {

namespace {

// Rows start on this many bytes, so that vector code may read whole rows.
constexpr std::int32_t kRowAlign = 32;

// Adding 31 before the division rounds up to the next multiple of 32: 180 gives 211 / 32 = 6, so
// 192, while 192 itself stays 192.
std::int32_t AlignedPitch(std::int32_t bytes) {
    return (bytes + kRowAlign - 1) / kRowAlign * kRowAlign;
}

}  // namespace

HRESULT CVideoSurface::Create(std::uint32_t format, std::int32_t width, std::int32_t height,
                              ComPtr<IVideoSurface>& surface) {
    // Cleared before the checks, so the caller holds null after any failure.
    surface = nullptr;
    if (format != kSurfaceI420 && format != kSurfaceArgb)
        return E_INVALIDARG;
    // The bound also keeps the constructor's 32-bit arithmetic in range: width * 4 is at most
    // 65536.
    if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide)
        return E_INVALIDARG;
    try {
        // The constructor allocates the pixel memory, so bad_alloc can come from there as well as
        // from new.
        surface = ComPtr<IVideoSurface>(new CVideoSurface(format, width, height));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

CVideoSurface::CVideoSurface(std::uint32_t format, std::int32_t width, std::int32_t height)
    : desc_{format, width, height} {
    if (format == kSurfaceArgb) {
        const std::int32_t pitch = AlignedPitch(width * 4);
        memory_.assign(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height), 0);
        planes_.data[0] = memory_.data();
        planes_.pitch[0] = pitch;
        planes_.count = 1;
        return;
    }
    const std::int32_t lumaPitch = AlignedPitch(width);
    // An odd side rounds up so that its last column or row still has chroma: a width of 5 gives 3
    // samples.
    const std::int32_t chromaPitch = AlignedPitch((width + 1) / 2);
    const std::size_t lumaBytes = static_cast<std::size_t>(lumaPitch) * height;
    const std::size_t chromaBytes = static_cast<std::size_t>(chromaPitch) * ((height + 1) / 2);
    memory_.resize(lumaBytes + 2 * chromaBytes);
    // Black: Y 16, U and V 128.
    std::memset(memory_.data(), 16, lumaBytes);
    std::memset(memory_.data() + lumaBytes, 128, 2 * chromaBytes);
    // All three planes lie in one block. For 100x50 the pitches are 128 and 64, so U starts at
    // 6400, V at 8000, and the block ends at 9600. The pointers hold only as long as memory_ is
    // never resized again.
    planes_.data = {memory_.data(), memory_.data() + lumaBytes,
                    memory_.data() + lumaBytes + chromaBytes};
    planes_.pitch = {lumaPitch, chromaPitch, chromaPitch};
    planes_.count = 3;
}

HRESULT CVideoSurface::GetDesc(Desc* desc) {
    if (desc == nullptr)
        return E_POINTER;
    *desc = desc_;
    return S_OK;
}

HRESULT CVideoSurface::GetPlanes(Planes* planes) {
    if (planes == nullptr)
        return E_POINTER;
    *planes = planes_;
    return S_OK;
}

}  // namespace velvica::player::graph
