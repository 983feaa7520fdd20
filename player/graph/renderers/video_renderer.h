#pragma once
// CVideoRenderer: the renderless video renderer (CLSID_VideoMixingRenderer9). Input stream 0
// ("VMR Input0") takes decoded I420 video; streams 1 and up ("VMR Input1", ...) take ARGB
// overlay pictures (subtitles), each mixed over the video in its normalised output
// rectangle. The pictures go to the presenter the player advises (IVMRSurfaceAllocator9
// with IVMRImagePresenter9): the renderer asks it for surfaces (InitializeDevice, again when
// the video's size or aspect changes), writes each picture into the next surface (round
// robin), deinterlaced when the video is interlaced and a deinterlacing mode is on, with the
// overlays blended in, and hands it over with PresentImage on its presenting thread when the
// graph clock reaches the picture's start time. StartPresenting comes before the first
// picture, StopPresenting when the filter stops, TerminateDevice when the video input
// disconnects, the allocator is replaced or the filter leaves its graph.
//
// Timing: the video input queues a few pictures and then blocks Receive, so the decoder is
// paced by the clock. A picture is shown when the stream time reaches its start; one that is
// late by more than its duration is dropped when a newer picture is due as well, so the
// newest late picture is still shown under load. Pictures without times, or without a clock,
// are shown at once. Paused, the first picture is shown at once as a still and Receive then
// blocks until Run; until that still came GetState answers VFW_S_STATE_INTERMEDIATE. After
// the end of the stream the last picture is shown and EC_COMPLETE posted.
//
// Overlay inputs keep their newest picture and hold each Receive for about a frame (or
// until stopped or flushed), as the subtitle stream has no times of its own.
//
// Mixing preferences are stored as given (default kDefaultMixingPrefs). The mixing itself
// always happens on the decoded I420 picture, whatever render target they name; the
// filtering bits choose how overlays are scaled (point filtering when asked, else
// bilinear).
//
// The presenter keeps a reference on the renderer (its notify interface) and the renderer
// one on the presenter, so the renderer lets go of the presenter when it leaves its graph
// (JoinFilterGraph with a null graph) or when AdviseSurfaceAllocator is called with null.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/media/base_filter.h"
#include "player/graph/renderers/deinterlacer.h"
#include "player/graph/renderers/video_renderer_diagnostics.h"
#include "player/graph/renderers/video_renderer_format.h"
#include "player/graph/renderers/video_renderer_pins.h"
#include "player/graph/vmr_interfaces.h"

struct SwsContext;

namespace velvica::player::graph {

// Mixing preference bits besides those vmr_interfaces.h names.
inline constexpr std::uint32_t MixerPref9_BiLinearFiltering = 0x00000010;
inline constexpr std::uint32_t MixerPref9_PointFiltering = 0x00000020;
inline constexpr std::uint32_t MixerPref9_FilteringMask = 0x00000FF0;
inline constexpr std::uint32_t MixerPref9_RenderTargetYUV = 0x00002000;
inline constexpr std::uint32_t kDefaultMixingPrefs =
    MixerPref9_BiLinearFiltering | MixerPref9_RenderTargetYUV;

// Deinterlacing technologies reported in VMR9DeinterlaceCaps.
inline constexpr std::uint32_t DeinterlaceTech9_PixelAdaptive = 0x40;

inline constexpr std::uint32_t kMaxVideoStreams = 16;

class CVideoRenderer final
    : public CBaseFilter<IVMRFilterConfig9, IVMRSurfaceAllocatorNotify9, IVMRMixerControl9,
                         IVMRDeinterlaceControl9, IVideoRendererDiagnostics> {
public:
    CVideoRenderer();

    // CFilterCore: the video pin, then the overlay pins of the streams set.
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // IBaseFilter.
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    // VFW_S_STATE_INTERMEDIATE while paused with the video connected and no still shown yet
    // (waits for it up to `timeoutMs`).
    HRESULT GetState(std::uint32_t timeoutMs, FILTER_STATE* state) override;
    // Leaving the graph stops the filter and lets go of the presenter.
    HRESULT JoinFilterGraph(IUnknown* graph, const char* name) override;

    // IVMRFilterConfig9. Streams: 1 to 16, while no input is connected. Only the renderless
    // mode exists (E_NOTIMPL for the windowed ones).
    HRESULT SetNumberOfStreams(std::uint32_t streams) override;
    HRESULT GetNumberOfStreams(std::uint32_t* streams) override;
    HRESULT SetRenderingMode(std::uint32_t mode) override;
    HRESULT GetRenderingMode(std::uint32_t* mode) override;

    // IVMRSurfaceAllocatorNotify9. AdviseSurfaceAllocator needs the filter stopped
    // (VFW_E_NOT_STOPPED) and an allocator that is also an IVMRImagePresenter9
    // (E_NOINTERFACE).
    HRESULT AdviseSurfaceAllocator(std::uintptr_t userId,
                                   IVMRSurfaceAllocator9* allocator) override;
    HRESULT SetD3DDevice(void* device, std::intptr_t monitor) override;
    HRESULT ChangeD3DDevice(void* device, std::intptr_t monitor) override;
    HRESULT AllocateSurfaceHelper(VMR9AllocationInfo* info, std::uint32_t* buffers,
                                  IVideoSurface** surfaces) override;
    HRESULT NotifyEvent(std::int32_t code, std::intptr_t param1, std::intptr_t param2) override;

    // IVMRMixerControl9. E_INVALIDARG for a stream beyond those set, and for a rectangle
    // that is empty or not finite.
    HRESULT SetOutputRect(std::uint32_t stream, const VMR9NormalizedRect* rect) override;
    HRESULT GetOutputRect(std::uint32_t stream, VMR9NormalizedRect* rect) override;
    // E_INVALIDARG when more than one filtering or render-target bit is set.
    HRESULT SetMixingPrefs(std::uint32_t prefs) override;
    HRESULT GetMixingPrefs(std::uint32_t* prefs) override;

    // IVMRDeinterlaceControl9. The modes (DeinterlaceModes()) are offered for interleaved
    // interlaced I420 video and for an empty (all zero) description; none for progressive
    // video or single fields. A stream whose mode was never set uses the first mode;
    // GUID_NULL switches deinterlacing off. When the mode in use cannot deinterlace a
    // picture, DeinterlacePref9_NextBest tries the other modes; BOB and Weave show the
    // picture as it is.
    HRESULT GetNumberOfDeinterlaceModes(VMR9VideoDesc* desc, std::uint32_t* count,
                                        GUID* modes) override;
    HRESULT GetDeinterlaceModeCaps(const GUID* mode, VMR9VideoDesc* desc,
                                   VMR9DeinterlaceCaps* caps) override;
    // S_FALSE (and GUID_NULL) when no mode was set for the stream.
    HRESULT GetDeinterlaceMode(std::uint32_t stream, GUID* mode) override;
    HRESULT SetDeinterlaceMode(std::uint32_t stream, const GUID* mode) override;
    HRESULT GetDeinterlacePrefs(std::uint32_t* prefs) override;
    HRESULT SetDeinterlacePrefs(std::uint32_t prefs) override;
    // The mode applied to the stream's current video: GUID_NULL for progressive video and
    // overlay streams; the mode that will be tried while no video came yet.
    HRESULT GetActualDeinterlaceMode(std::uint32_t stream, GUID* mode) override;

    // IVideoRendererDiagnostics.
    HRESULT GetCounts(VideoRendererCounts* counts) override;
    HRESULT GetPresentationOffsets(std::vector<REFERENCE_TIME>* offsets) override;
    HRESULT ResetDiagnostics() override;

    // For the pins.
    HRESULT ReceiveVideo(IMediaSample* sample);
    HRESULT VideoEndOfStream();
    void VideoBeginFlush();
    void VideoConnected(const CMediaType& type);
    void VideoDisconnected();
    // Holds an overlay Receive for about a frame, or until stopped or flushed.
    void PaceOverlay(const COverlayInputPin& pin);
    // Wakes waits after a flush began on an overlay pin.
    void WakeWaiters();

private:
    ~CVideoRenderer() override;

    // A picture waiting for its time, or the end of the stream.
    struct PendingPicture {
        bool endOfStream = false;
        ComPtr<IMediaSample> sample;  // a progressive picture straight from the decoder
        AvFramePtr frame;             // or a deinterlaced one
        std::array<const std::uint8_t*, 3> planes{};
        std::array<std::int32_t, 3> pitches{};
        VideoPictureFormat format;
        std::optional<REFERENCE_TIME> start;
        REFERENCE_TIME duration = 0;
    };

    // Receiving (the video pin's streaming thread).
    GUID ModeToTry();
    void DrainDeinterlacer(std::vector<PendingPicture>& out);
    void AppendDeinterlaced(std::vector<DeinterlacedPicture>& pictures, REFERENCE_TIME duration,
                            std::vector<PendingPicture>& out);
    // Queues a picture: waits while the queue is full, or while paused once a still was
    // taken. VFW_E_WRONG_STATE when stopping, S_FALSE when flushing.
    HRESULT Enqueue(PendingPicture picture);
    // With lock_ held.
    HRESULT AbortCode() const;
    bool CanQueuePicture() const;
    bool QueueHasPicture() const;
    bool Intermediate() const;

    // Presenting (the presenting thread, and connection changes while stopped).
    void PresentLoop();
    bool NextPictureDue(REFERENCE_TIME now) const;
    bool Present(const PendingPicture& picture);
    bool EnsureDevice(const VideoPictureFormat& format);
    void TerminateDevice();
    void ComposeInto(const PendingPicture& picture, const IVideoSurface::Planes& planes,
                     std::int32_t width, std::int32_t height);
    void StartPresentingThread();
    void JoinPresentingThread();
    void ReleaseAllocator();

    CVideoInputPin videoPin_;
    std::array<std::unique_ptr<COverlayInputPin>, kMaxVideoStreams - 1> overlayPins_;
    std::atomic<std::uint32_t> streams_{1};

    // Settings, under settingsLock_.
    std::mutex settingsLock_;
    std::uint32_t mixingPrefs_ = kDefaultMixingPrefs;
    std::array<VMR9NormalizedRect, kMaxVideoStreams> outputRects_{};
    std::array<std::optional<GUID>, kMaxVideoStreams> deinterlaceModes_{};
    std::uint32_t deinterlacePrefs_ = DeinterlacePref9_NextBest;
    void* device_ = nullptr;
    std::intptr_t monitor_ = 0;

    // The presenter: changed under the state lock while stopped; read by the presenting
    // thread, which runs only while the filter is not stopped.
    ComPtr<IVMRSurfaceAllocator9> allocator_;
    ComPtr<IVMRImagePresenter9> presenter_;
    std::uintptr_t userId_ = 0;
    bool deviceReady_ = false;
    bool presenting_ = false;
    std::uint32_t surfaceCount_ = 0;
    std::uint32_t nextSurface_ = 0;
    VideoPictureFormat deviceFormat_;
    std::atomic<bool> deviceChanged_{false};
    SwsContext* argbConverter_ = nullptr;
    ComPtr<IVideoSurface> scratch_;  // I420 mixing space for ARGB surfaces
    std::thread presentingThread_;

    // The video input's state, under receiveLock_ (never held while waiting).
    std::mutex receiveLock_;
    VideoPictureFormat format_;
    bool formatKnown_ = false;
    Deinterlacer deinterlacer_;
    std::atomic<REFERENCE_TIME> frameDuration_{0};

    // The queue and the presentation state, under lock_; changes signal changed_.
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<PendingPicture> queue_;
    bool stopping_ = false;
    bool shownSinceReset_ = false;  // a picture taken for showing since the last stop or flush
    bool endOfStream_ = false;      // the end of the video stream came
    std::uint64_t presented_ = 0;
    std::uint64_t dropped_ = 0;
    std::vector<REFERENCE_TIME> offsets_;
};

}  // namespace velvica::player::graph
