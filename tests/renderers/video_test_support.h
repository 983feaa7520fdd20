#pragma once
// Stand-ins around the video renderer for its tests: a presenter that records the calls it
// gets and the pictures it is handed, a clock the test sets, an event sink, and a source
// filter whose output pin delivers pictures the test gives it (on a thread of the test's,
// since a renderer may block Receive). VideoRig puts them together as a graph would.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/media/base_filter.h"
#include "platform/media/media_event_sink.h"
#include "platform/media/media_type.h"
#include "platform/media/output_pin.h"
#include "platform/media/reference_clock.h"
#include "player/graph/renderers/video_renderer.h"
#include "player/graph/vmr_interfaces.h"

namespace velvica::player::graph::testing {

inline constexpr std::uintptr_t kUserId = 0xACDCACDC;
inline constexpr REFERENCE_TIME kMs = kUnitsPerMillisecond;

// A tightly packed I420 picture.
struct I420Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> y, u, v;

    static I420Picture Filled(std::int32_t width, std::int32_t height, std::uint8_t y,
                              std::uint8_t u = 128, std::uint8_t v = 128);
    std::vector<std::uint8_t> Packed() const;
    std::uint8_t Y(std::int32_t x, std::int32_t row) const {
        return y[std::size_t(row) * width + x];
    }
    std::uint8_t U(std::int32_t cx, std::int32_t cy) const {
        return u[std::size_t(cy) * ((width + 1) / 2) + cx];
    }
    std::uint8_t V(std::int32_t cx, std::int32_t cy) const {
        return v[std::size_t(cy) * ((width + 1) / 2) + cx];
    }
};

// The decoded video type: IYUV with a VIDEOINFOHEADER2.
CMediaType VideoType(std::int32_t width, std::int32_t height, std::uint32_t interlaceFlags = 0,
                     REFERENCE_TIME frameDuration = 40 * kMs);
// The subtitle pictures' type: 768 x 576 top-down ARGB, visible x 24..744.
CMediaType SubtitleType();

class FakeClock final : public ComObject<IReferenceClock> {
public:
    HRESULT GetTime(REFERENCE_TIME* time) override;
    void Set(REFERENCE_TIME time);

private:
    ~FakeClock() override = default;
    std::atomic<REFERENCE_TIME> now_{0};
};

struct PresentedPicture {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    SIZE aspect;
    RECT source;
    IVideoSurface::Desc surface;
    I420Picture picture;             // the rcSrc part of an I420 surface
    std::vector<std::uint8_t> argb;  // or of an ARGB surface, B, G, R, A per pixel
};

class FakePresenter final : public ComObject<IVMRSurfaceAllocator9, IVMRImagePresenter9> {
public:
    // Surfaces are made this much larger than asked (0: as asked), as a presenter that needs
    // power-of-two textures does.
    std::int32_t enlargeTo = 0;
    // Asks for ARGB surfaces instead of the format the renderer wants.
    bool argbSurfaces = false;

    HRESULT InitializeDevice(std::uintptr_t userId, VMR9AllocationInfo* info,
                             std::uint32_t* buffers) override;
    HRESULT TerminateDevice(std::uintptr_t userId) override;
    HRESULT GetSurface(std::uintptr_t userId, std::uint32_t index, std::uint32_t flags,
                       IVideoSurface** surface) override;
    HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) override;
    HRESULT StartPresenting(std::uintptr_t userId) override;
    HRESULT StopPresenting(std::uintptr_t userId) override;
    HRESULT PresentImage(std::uintptr_t userId, VMR9PresentationInfo* info) override;

    // The calls in order, repeats of the same call folded into one.
    std::vector<std::string> Calls() const;
    std::vector<VMR9AllocationInfo> Initializations() const;
    std::vector<PresentedPicture> Presented() const;
    std::size_t PresentedCount() const;
    bool WaitForPresented(std::size_t count, int timeoutMs = 3000) const;
    // While held, PresentImage waits (after recording the picture) until LetGo.
    void Hold();
    void LetGo();
    void DropNotify() { notify_ = nullptr; }

private:
    ~FakePresenter() override = default;
    void Record(const std::string& call);

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::vector<VMR9AllocationInfo> initializations_;
    std::vector<PresentedPicture> presented_;
    std::vector<ComPtr<IVideoSurface>> surfaces_;
    ComPtr<IVMRSurfaceAllocatorNotify9> notify_;
    bool held_ = false;
};

class EventRecorder final : public ComObject<IMediaEventSink> {
public:
    HRESULT Notify(std::int32_t code, std::intptr_t param1, std::intptr_t param2) override;
    std::vector<std::int32_t> Codes() const;
    bool WaitFor(std::int32_t code, int timeoutMs = 3000) const;

private:
    ~EventRecorder() override = default;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<std::int32_t> codes_;
};

// One picture to deliver: its bytes, times, and a type that changes with it.
struct Delivery {
    std::vector<std::uint8_t> bytes;
    std::optional<REFERENCE_TIME> start;
    std::optional<REFERENCE_TIME> stop;
    std::optional<CMediaType> newType;
    bool discontinuity = false;
};

class CFakeOutputPin final : public CBaseOutputPin {
public:
    CFakeOutputPin(CFilterCore& filter, CMediaType type, std::int32_t bufferBytes);
    // Takes a buffer and delivers `delivery`: the Receive's answer.
    HRESULT Push(const Delivery& delivery);

protected:
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    const CMediaType type_;
    const std::int32_t bufferBytes_;
};

class CFakeSource final : public CBaseFilter<> {
public:
    CFakeSource(CMediaType type, std::int32_t bufferBytes);
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    CFakeOutputPin& Pin() { return pin_; }

private:
    ~CFakeSource() override;
    CFakeOutputPin pin_;
};

// Delivers a list on a thread of its own; the answers are kept.
class Feeder {
public:
    Feeder(CFakeOutputPin& pin, std::vector<Delivery> deliveries, bool endOfStream);
    ~Feeder();
    // Waits until everything was delivered.
    bool Join(int timeoutMs = 5000);
    std::size_t Delivered() const;
    std::vector<HRESULT> Results() const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<HRESULT> results_;
    bool done_ = false;
    std::thread thread_;
};

// The renderer with two streams, the presenter, a clock at 0 and an event sink; sources
// connect on demand. Stops and takes everything apart at the end.
struct VideoRig {
    explicit VideoRig(bool withClock = true, std::uint32_t streams = 2);
    ~VideoRig();
    VideoRig(const VideoRig&) = delete;
    VideoRig& operator=(const VideoRig&) = delete;

    HRESULT ConnectVideo(const CMediaType& type, std::int32_t bufferBytes = 1 << 20);
    HRESULT ConnectSubtitles();
    void Pause();
    void Run(REFERENCE_TIME start = 0);
    void Stop();

    ComPtr<CVideoRenderer> renderer;
    ComPtr<FakePresenter> presenter;
    ComPtr<FakeClock> clock;
    ComPtr<EventRecorder> events;
    ComPtr<CFakeSource> video;
    ComPtr<CFakeSource> subtitles;
};

// Waits until `done` or `timeoutMs` passed.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 3000);

// The sum of |row - mean of its neighbour rows| over the picture's luma: high for a combed
// picture, low for a smooth one.
double Combing(const std::uint8_t* y, std::int32_t pitch, std::int32_t width, std::int32_t height);

}  // namespace velvica::player::graph::testing
