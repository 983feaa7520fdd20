#pragma once
// The video renderer's interfaces: how it is configured (IVMRFilterConfig9), how it mixes its
// two streams (IVMRMixerControl9) and deinterlaces (IVMRDeinterlaceControl9), and the
// allocator-presenter protocol between the renderer and the player's presenter: the renderer
// asks the presenter for surfaces (IVMRSurfaceAllocator9, with the renderer's helper
// IVMRSurfaceAllocatorNotify9 doing the allocation) and hands it each finished picture at its
// time (IVMRImagePresenter9).
//
// Surfaces live in memory: an IVideoSurface is one picture of a fixed size and format whose
// planes the renderer writes and the presenter reads. The "device" the presenter gives the
// renderer is opaque to the renderer; it only hands it back.

#include <array>
#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/media/format_blocks.h"
#include "platform/media/media_time.h"

namespace velvica::player::graph {

struct SIZE {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
};

// Surface formats: a FOURCC for YUV ("I420": planar Y, U, V with chroma halved both ways),
// 0 (kSurfaceArgb) for 32-bit ARGB.
inline constexpr std::uint32_t kSurfaceArgb = 0;

class IVideoSurface : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{0CFE1E0B-8E1B-4F0B-9C2D-3A5C0C6B7A11}");

    struct Desc {
        std::uint32_t format = kSurfaceArgb;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };
    struct Planes {
        std::array<std::uint8_t*, 3> data{};
        std::array<std::int32_t, 3> pitch{};
        int count = 0;  // 3 for I420, 1 for ARGB
    };

    virtual HRESULT GetDesc(Desc* desc) = 0;
    // The planes; valid while the surface lives.
    virtual HRESULT GetPlanes(Planes* planes) = 0;

protected:
    ~IVideoSurface() = default;
};

// VMR9AllocationInfo dwFlags.
inline constexpr std::uint32_t VMR9AllocFlag_3DRenderTarget = 0x0001;
inline constexpr std::uint32_t VMR9AllocFlag_DXVATarget = 0x0002;
inline constexpr std::uint32_t VMR9AllocFlag_TextureSurface = 0x0004;
inline constexpr std::uint32_t VMR9AllocFlag_OffscreenSurface = 0x0008;

struct VMR9AllocationInfo {
    std::uint32_t dwFlags = 0;
    std::uint32_t dwWidth = 0;
    std::uint32_t dwHeight = 0;
    std::uint32_t Format = 0;  // a FOURCC, or kSurfaceArgb
    std::uint32_t Pool = 0;
    std::uint32_t MinBuffers = 0;
    SIZE szAspectRatio;  // the picture's display aspect
    SIZE szNativeSize;   // the video's own size
};

struct VMR9PresentationInfo {
    std::uint32_t dwFlags = 0;
    IVideoSurface* lpSurf = nullptr;
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtEnd = 0;
    SIZE szAspectRatio;
    RECT rcSrc;
    RECT rcDst;
    std::uint32_t dwReserved1 = 0;
    std::uint32_t dwReserved2 = 0;
};

class IVMRSurfaceAllocator9;

class IVMRSurfaceAllocatorNotify9 : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{DCA3F5DF-BB3A-4D03-BD81-84614BFBFA0C}");

    virtual HRESULT AdviseSurfaceAllocator(std::uintptr_t userId,
                                           IVMRSurfaceAllocator9* allocator) = 0;
    // The presenter's device and monitor; the renderer keeps them for the presenter.
    virtual HRESULT SetD3DDevice(void* device, std::intptr_t monitor) = 0;
    virtual HRESULT ChangeD3DDevice(void* device, std::intptr_t monitor) = 0;
    // Allocates *buffers surfaces of the info's size and format into surfaces[0..], each
    // with a reference for the caller. E_INVALIDARG for a size or format it cannot make.
    virtual HRESULT AllocateSurfaceHelper(VMR9AllocationInfo* info, std::uint32_t* buffers,
                                          IVideoSurface** surfaces) = 0;
    // Posts a graph event from the presenter.
    virtual HRESULT NotifyEvent(std::int32_t code, std::intptr_t param1, std::intptr_t param2) = 0;

protected:
    ~IVMRSurfaceAllocatorNotify9() = default;
};

class IVMRSurfaceAllocator9 : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{8D5148EA-3F5D-46CF-9DF1-D1B896EEDB1F}");

    virtual HRESULT InitializeDevice(std::uintptr_t userId, VMR9AllocationInfo* info,
                                     std::uint32_t* buffers) = 0;
    virtual HRESULT TerminateDevice(std::uintptr_t userId) = 0;
    virtual HRESULT GetSurface(std::uintptr_t userId, std::uint32_t index, std::uint32_t flags,
                               IVideoSurface** surface) = 0;
    virtual HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) = 0;

protected:
    ~IVMRSurfaceAllocator9() = default;
};

class IVMRImagePresenter9 : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{69188C61-12A3-40F0-8FFC-342E7B433FD7}");

    virtual HRESULT StartPresenting(std::uintptr_t userId) = 0;
    virtual HRESULT StopPresenting(std::uintptr_t userId) = 0;
    virtual HRESULT PresentImage(std::uintptr_t userId, VMR9PresentationInfo* info) = 0;

protected:
    ~IVMRImagePresenter9() = default;
};

inline constexpr std::uint32_t VMR9Mode_Windowed = 1;
inline constexpr std::uint32_t VMR9Mode_Windowless = 2;
inline constexpr std::uint32_t VMR9Mode_Renderless = 4;

class IVMRFilterConfig9 : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{5A804648-4F66-4867-9C43-4F5C822CF1B8}");

    // Before any pin connects: 1 to 16 input streams ("VMR Input0", "VMR Input1", ...).
    virtual HRESULT SetNumberOfStreams(std::uint32_t streams) = 0;
    virtual HRESULT GetNumberOfStreams(std::uint32_t* streams) = 0;
    virtual HRESULT SetRenderingMode(std::uint32_t mode) = 0;
    virtual HRESULT GetRenderingMode(std::uint32_t* mode) = 0;

protected:
    ~IVMRFilterConfig9() = default;
};

// Mixing preferences.
inline constexpr std::uint32_t MixerPref9_RenderTargetRGB = 0x00001000;
inline constexpr std::uint32_t MixerPref9_RenderTargetMask = 0x000FE000 | 0x00001000;

struct VMR9NormalizedRect {
    float left = 0;
    float top = 0;
    float right = 1;
    float bottom = 1;
};

class IVMRMixerControl9 : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{1A777EAA-47C8-4930-B2C9-8FEE1C1B0F3B}");

    // Where input stream `stream` goes on the output, in fractions of the output (stream 0
    // fills it; others may lie partly outside).
    virtual HRESULT SetOutputRect(std::uint32_t stream, const VMR9NormalizedRect* rect) = 0;
    virtual HRESULT GetOutputRect(std::uint32_t stream, VMR9NormalizedRect* rect) = 0;
    virtual HRESULT SetMixingPrefs(std::uint32_t prefs) = 0;
    virtual HRESULT GetMixingPrefs(std::uint32_t* prefs) = 0;

protected:
    ~IVMRMixerControl9() = default;
};

// What a deinterlacing mode is asked for: the video's description.
inline constexpr std::uint32_t VMR9_SampleProgressiveFrame = 2;
inline constexpr std::uint32_t VMR9_SampleFieldInterleavedEvenFirst = 3;
inline constexpr std::uint32_t VMR9_SampleFieldInterleavedOddFirst = 4;
inline constexpr std::uint32_t VMR9_SampleFieldSingleEven = 5;
inline constexpr std::uint32_t VMR9_SampleFieldSingleOdd = 6;

struct VMR9Frequency {
    std::uint32_t dwNumerator = 0;
    std::uint32_t dwDenominator = 0;
};

struct VMR9VideoDesc {
    std::uint32_t dwSize = 0;  // 36
    std::uint32_t dwSampleWidth = 0;
    std::uint32_t dwSampleHeight = 0;
    std::uint32_t SampleFormat = 0;
    std::uint32_t dwFourCC = 0;
    VMR9Frequency InputSampleFreq;
    VMR9Frequency OutputFrameFreq;
};
static_assert(sizeof(VMR9VideoDesc) == 36);

struct VMR9DeinterlaceCaps {
    std::uint32_t dwSize = 0;
    std::uint32_t dwNumPreviousOutputFrames = 0;
    std::uint32_t dwNumForwardRefSamples = 0;
    std::uint32_t dwNumBackwardRefSamples = 0;
    std::uint32_t DeinterlaceTechnology = 0;
};

inline constexpr std::uint32_t DeinterlacePref9_NextBest = 0x01;
inline constexpr std::uint32_t DeinterlacePref9_BOB = 0x02;
inline constexpr std::uint32_t DeinterlacePref9_Weave = 0x04;

class IVMRDeinterlaceControl9 : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{A215FB8D-13C2-4F7F-993C-003D6271A459}");

    // The modes offered for `desc`: with null `modes` only the count; else up to *count GUIDs.
    virtual HRESULT GetNumberOfDeinterlaceModes(VMR9VideoDesc* desc, std::uint32_t* count,
                                                GUID* modes) = 0;
    virtual HRESULT GetDeinterlaceModeCaps(const GUID* mode, VMR9VideoDesc* desc,
                                           VMR9DeinterlaceCaps* caps) = 0;
    virtual HRESULT GetDeinterlaceMode(std::uint32_t stream, GUID* mode) = 0;
    // GUID_NULL switches deinterlacing off for the stream.
    virtual HRESULT SetDeinterlaceMode(std::uint32_t stream, const GUID* mode) = 0;
    virtual HRESULT GetDeinterlacePrefs(std::uint32_t* prefs) = 0;
    virtual HRESULT SetDeinterlacePrefs(std::uint32_t prefs) = 0;
    // The mode in use for the stream's current video.
    virtual HRESULT GetActualDeinterlaceMode(std::uint32_t stream, GUID* mode) = 0;

protected:
    ~IVMRDeinterlaceControl9() = default;
};

inline constexpr IID IID_IVideoSurface = IVideoSurface::kIid;
inline constexpr IID IID_IVMRSurfaceAllocatorNotify9 = IVMRSurfaceAllocatorNotify9::kIid;
inline constexpr IID IID_IVMRSurfaceAllocator9 = IVMRSurfaceAllocator9::kIid;
inline constexpr IID IID_IVMRImagePresenter9 = IVMRImagePresenter9::kIid;
inline constexpr IID IID_IVMRFilterConfig9 = IVMRFilterConfig9::kIid;
inline constexpr IID IID_IVMRMixerControl9 = IVMRMixerControl9::kIid;
inline constexpr IID IID_IVMRDeinterlaceControl9 = IVMRDeinterlaceControl9::kIid;

}  // namespace velvica::player::graph
