// The video renderer's test stand-ins.

#include "tests/renderers/video_test_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/media/format_blocks.h"
#include "platform/media/media_guids.h"
#include "player/graph/renderers/video_surface.h"

namespace velvica::player::graph::testing {

// Builds the test doubles that surround the video renderer and the picture data that passes
// through them. A Feeder thread pushes deliveries through the fake output pin into the renderer,
// which asks the presenter for surfaces and hands finished pictures back to PresentImage, where
// they are copied and stored. Tests then wait on counts or codes and read copies of the records.
// The presenter, event recorder and feeder each guard their state with their own mutex and signal
// changes through one condition variable, because renderer threads and the test thread meet there.
// VideoRig wires everything before any source connects and undoes it on destruction.
I420Picture I420Picture::Filled(std::int32_t width, std::int32_t height, std::uint8_t y,
                                std::uint8_t u, std::uint8_t v) {
    I420Picture picture;
    picture.width = width;
    picture.height = height;
    // Chroma is halved in both directions and rounded up, so odd sizes keep their last column and
    // row: 5 x 3 gives 3 * 2 = 6 bytes in each of U and V beside 15 bytes of luma.
    const std::size_t chroma = std::size_t((width + 1) / 2) * ((height + 1) / 2);
    picture.y.assign(std::size_t(width) * height, y);
    picture.u.assign(chroma, u);
    picture.v.assign(chroma, v);
    return picture;
}

// Joins the planes in the order Y, U, V with no padding between rows, the layout that VideoType
// announces as IYUV.
std::vector<std::uint8_t> I420Picture::Packed() const {
    std::vector<std::uint8_t> bytes(y);
    bytes.insert(bytes.end(), u.begin(), u.end());
    bytes.insert(bytes.end(), v.begin(), v.end());
    return bytes;
}

CMediaType VideoType(std::int32_t width, std::int32_t height, std::uint32_t interlaceFlags,
                     REFERENCE_TIME frameDuration) {
    CMediaType type;
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_IYUV;
    type.bFixedSizeSamples = true;
    VIDEOINFOHEADER2& header = type.AllocFormat<VIDEOINFOHEADER2>(FORMAT_VideoInfo2);
    header.AvgTimePerFrame = frameDuration;
    header.dwInterlaceFlags = interlaceFlags;
    header.dwPictAspectRatioX = 4;
    header.dwPictAspectRatioY = 3;
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = width;
    header.bmiHeader.biHeight = height;
    header.bmiHeader.biPlanes = 1;
    // Eight bits of luma per pixel plus two 8-bit chroma samples shared by four pixels average 12
    // bits.
    header.bmiHeader.biBitCount = 12;
    header.bmiHeader.biCompression = MakeFourCc("IYUV");
    // Measuring a real packed picture keeps the announced size in step with Packed, also for odd
    // sizes. 720 x 576 gives 414720 + 2 * 103680 = 622080 bytes, where 5 x 3 gives 27.
    header.bmiHeader.biSizeImage =
        static_cast<std::uint32_t>(I420Picture::Filled(width, height, 0).Packed().size());
    type.lSampleSize = header.bmiHeader.biSizeImage;
    return type;
}

CMediaType SubtitleType() {
    CMediaType type;
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_ARGB32;
    type.bFixedSizeSamples = true;
    VIDEOINFOHEADER2& header = type.AllocFormat<VIDEOINFOHEADER2>(FORMAT_VideoInfo2);
    // The visible part is 744 - 24 = 720 pixels wide within rows of 768. Its bottom is negative,
    // like biHeight below, which marks rows stored from the top down.
    header.rcSource = RECT{24, 0, 744, -576};
    header.rcTarget = header.rcSource;
    header.AvgTimePerFrame = 2000000;
    header.dwPictAspectRatioX = 4;
    header.dwPictAspectRatioY = 3;
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = 768;
    header.bmiHeader.biHeight = -576;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biSizeImage = 768 * 576 * 4;
    return type;
}

// --- clock ---

HRESULT FakeClock::GetTime(REFERENCE_TIME* time) {
    if (time == nullptr)
        return E_POINTER;
    *time = now_.load();
    return S_OK;
}

// Time moves only through this call. The value is atomic, so a test may set it while another
// thread is reading GetTime.
void FakeClock::Set(REFERENCE_TIME time) {
    now_.store(time);
}

// --- presenter ---

void FakePresenter::Record(const std::string& call) {
    if (calls_.empty() || calls_.back() != call)
        calls_.push_back(call);
}

// Notes the request, lets the renderer's notify interface create the surfaces, and keeps them for
// GetSurface. It fails with E_FAIL if AdviseNotify has not supplied that interface yet. A call
// with wrong arguments is still recorded by name, but adds nothing to Initializations.
HRESULT FakePresenter::InitializeDevice(std::uintptr_t userId, VMR9AllocationInfo* info,
                                        std::uint32_t* buffers) {
    ComPtr<IVMRSurfaceAllocatorNotify9> notify;
    {
        std::lock_guard hold(lock_);
        Record("InitializeDevice");
        if (userId != kUserId || info == nullptr || buffers == nullptr)
            return E_INVALIDARG;
        // Stored before the format and size are changed below, so tests see what the renderer
        // asked for and not what the presenter made of it.
        initializations_.push_back(*info);
        // The local reference keeps the interface alive after the lock is released. The helper is
        // called unlocked because lock_ is not recursive: a call back into this presenter from the
        // helper would otherwise deadlock.
        notify = notify_;
    }
    if (!notify)
        return E_FAIL;
    if (argbSurfaces)
        info->Format = kSurfaceArgb;
    if (enlargeTo > 0) {
        info->dwWidth = static_cast<std::uint32_t>(enlargeTo);
        info->dwHeight = static_cast<std::uint32_t>(enlargeTo);
    }
    // One slot for each requested buffer, sized before the helper gets the chance to change
    // *buffers.
    std::vector<IVideoSurface*> made(*buffers, nullptr);
    const HRESULT hr = notify->AllocateSurfaceHelper(info, buffers, made.data());
    std::lock_guard hold(lock_);
    // The old surfaces go even when the allocation failed, so GetSurface then answers E_FAIL
    // instead of handing out surfaces of an earlier device.
    surfaces_.clear();
    if (FAILED(hr))
        return hr;
    for (IVideoSurface* surface : made) {
        ComPtr<IVideoSurface> kept;
        // Attach takes over the reference that came with the pointer, so no extra release is
        // needed here.
        kept.Attach(surface);
        surfaces_.push_back(std::move(kept));
    }
    changed_.notify_all();
    return S_OK;
}

// Drops the presenter's own references to the surfaces; the recorded pictures and initializations
// stay readable.
HRESULT FakePresenter::TerminateDevice(std::uintptr_t) {
    std::lock_guard hold(lock_);
    Record("TerminateDevice");
    surfaces_.clear();
    return S_OK;
}

HRESULT FakePresenter::GetSurface(std::uintptr_t, std::uint32_t index, std::uint32_t,
                                  IVideoSurface** surface) {
    if (surface == nullptr)
        return E_POINTER;
    std::lock_guard hold(lock_);
    Record("GetSurface");
    if (index >= surfaces_.size())
        return E_FAIL;
    // The caller receives a reference of its own, which stays valid after TerminateDevice clears
    // the list.
    return surfaces_[index].CopyTo(surface);
}

HRESULT FakePresenter::AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) {
    {
        std::lock_guard hold(lock_);
        Record("AdviseNotify");
        notify_ = ComPtr<IVMRSurfaceAllocatorNotify9>(notify);
    }
    // Called after the lock is released, for the same reason as the allocation helper. The device
    // pointer is an arbitrary non-null value that this presenter never dereferences.
    return notify->SetD3DDevice(reinterpret_cast<void*>(0x1234), 1);
}

HRESULT FakePresenter::StartPresenting(std::uintptr_t) {
    std::lock_guard hold(lock_);
    Record("StartPresenting");
    return S_OK;
}

HRESULT FakePresenter::StopPresenting(std::uintptr_t) {
    std::lock_guard hold(lock_);
    Record("StopPresenting");
    return S_OK;
}

// Copies the pixels out of the surface, since the renderer may draw into it again once this call
// returns. A surface with neither one nor three planes is still recorded, with its times and
// description but no pixels.
HRESULT FakePresenter::PresentImage(std::uintptr_t, VMR9PresentationInfo* info) {
    if (info == nullptr || info->lpSurf == nullptr)
        return E_POINTER;
    PresentedPicture presented;
    presented.start = info->rtStart;
    presented.end = info->rtEnd;
    presented.aspect = info->szAspectRatio;
    presented.source = info->rcSrc;
    info->lpSurf->GetDesc(&presented.surface);
    IVideoSurface::Planes planes;
    info->lpSurf->GetPlanes(&planes);
    const std::int32_t width = info->rcSrc.right - info->rcSrc.left;
    const std::int32_t height = info->rcSrc.bottom - info->rcSrc.top;
    if (planes.count == 3) {
        presented.picture = I420Picture::Filled(width, height, 0);
        // Rows are copied one at a time because the surface's pitch can exceed the picture width;
        // the stored copy has no padding.
        for (std::int32_t row = 0; row < height; ++row)
            std::memcpy(&presented.picture.y[std::size_t(row) * width],
                        planes.data[0] + std::ptrdiff_t(row) * planes.pitch[0], std::size_t(width));
        const std::int32_t cw = (width + 1) / 2;
        for (std::int32_t row = 0; row < (height + 1) / 2; ++row) {
            std::memcpy(&presented.picture.u[std::size_t(row) * cw],
                        planes.data[1] + std::ptrdiff_t(row) * planes.pitch[1], std::size_t(cw));
            std::memcpy(&presented.picture.v[std::size_t(row) * cw],
                        planes.data[2] + std::ptrdiff_t(row) * planes.pitch[2], std::size_t(cw));
        }
    }
    if (planes.count == 1) {
        for (std::int32_t row = 0; row < height; ++row) {
            const std::uint8_t* from = planes.data[0] + std::ptrdiff_t(row) * planes.pitch[0];
            presented.argb.insert(presented.argb.end(), from, from + std::ptrdiff_t(width) * 4);
        }
    }
    std::unique_lock hold(lock_);
    Record("PresentImage");
    // The picture is stored and announced before the wait, so WaitForPresented can see it while
    // the renderer is still held inside this call. The wait releases lock_, which lets Calls,
    // Presented and LetGo run meanwhile. It has no timeout: a test that calls Hold must also call
    // LetGo.
    presented_.push_back(std::move(presented));
    changed_.notify_all();
    changed_.wait(hold, [this] { return !held_; });
    return S_OK;
}

std::vector<std::string> FakePresenter::Calls() const {
    std::lock_guard hold(lock_);
    return calls_;
}

std::vector<VMR9AllocationInfo> FakePresenter::Initializations() const {
    std::lock_guard hold(lock_);
    return initializations_;
}

std::vector<PresentedPicture> FakePresenter::Presented() const {
    std::lock_guard hold(lock_);
    return presented_;
}

std::size_t FakePresenter::PresentedCount() const {
    std::lock_guard hold(lock_);
    return presented_.size();
}

// Counts every picture since the presenter was created, so pictures that arrived before the call
// count too. Returns false if the timeout passes first.
bool FakePresenter::WaitForPresented(std::size_t count, int timeoutMs) const {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                             [&] { return presented_.size() >= count; });
}

void FakePresenter::Hold() {
    std::lock_guard hold(lock_);
    held_ = true;
}

void FakePresenter::LetGo() {
    std::lock_guard hold(lock_);
    held_ = false;
    // Threads waiting for a picture count and a held PresentImage share this condition variable,
    // so all are woken and each rechecks its own condition.
    changed_.notify_all();
}

// --- events ---

HRESULT EventRecorder::Notify(std::int32_t code, std::intptr_t, std::intptr_t) {
    std::lock_guard hold(lock_);
    codes_.push_back(code);
    changed_.notify_all();
    return S_OK;
}

std::vector<std::int32_t> EventRecorder::Codes() const {
    std::lock_guard hold(lock_);
    return codes_;
}

// Searches the whole history, so a code that arrived before the call succeeds at once. For the
// same reason it cannot wait for a second occurrence of a code.
bool EventRecorder::WaitFor(std::int32_t code, int timeoutMs) const {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
    });
}

// --- source ---

CFakeOutputPin::CFakeOutputPin(CFilterCore& filter, CMediaType type, std::int32_t bufferBytes)
    : CBaseOutputPin("Out", filter), type_(std::move(type)), bufferBytes_(bufferBytes) {}

// Refusal is S_FALSE, which is not a failure code, so callers have to compare with S_OK. The
// subtype is not looked at, which lets one pin class serve both IYUV and ARGB32.
HRESULT CFakeOutputPin::CheckMediaType(const CMediaType* type) {
    return type != nullptr && type->majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
}

HRESULT CFakeOutputPin::GetMediaType(int position, CMediaType* type) {
    if (position != 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = type_;
    return S_OK;
}

HRESULT CFakeOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    // Both values only ever raise the request: 3 buffers become 6, while 8 stay 8.
    request->cBuffers = std::max(request->cBuffers, 6);
    request->cbBuffer = std::max(request->cbBuffer, bufferBytes_);
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
}

// Runs on the caller's thread and returns only when Deliver does, so a renderer that blocks in
// Receive blocks this call as well.
HRESULT CFakeOutputPin::Push(const Delivery& delivery) {
    ComPtr<IMediaSample> sample;
    HRESULT hr = GetDeliveryBuffer(sample.Put());
    if (FAILED(hr))
        return hr;
    std::uint8_t* data = nullptr;
    sample->GetPointer(&data);
    // Data beyond the buffer's size is cut off, and the sample's length is set to what was really
    // copied.
    const std::size_t bytes =
        std::min<std::size_t>(delivery.bytes.size(), std::size_t(sample->GetSize()));
    std::memcpy(data, delivery.bytes.data(), bytes);
    sample->SetActualDataLength(static_cast<std::int32_t>(bytes));
    // A stop time without a start time is ignored; a start alone is passed on with no stop.
    if (delivery.start) {
        if (delivery.stop)
            sample->SetTime(&*delivery.start, &*delivery.stop);
        else
            sample->SetTime(&*delivery.start, nullptr);
    }
    if (delivery.newType)
        sample->SetMediaType(&*delivery.newType);
    sample->SetDiscontinuity(delivery.discontinuity);
    return Deliver(sample.Get());
}

CFakeSource::CFakeSource(CMediaType type, std::int32_t bufferBytes)
    : CBaseFilter(GUID_NULL), pin_(*this, std::move(type), bufferBytes) {}

CFakeSource::~CFakeSource() {
    // Stopped here while pin_ still exists, as members are destroyed only after this body ends.
    Stop();
}

// --- feeder ---

Feeder::Feeder(CFakeOutputPin& pin, std::vector<Delivery> deliveries, bool endOfStream) {
    thread_ = std::thread([this, &pin, deliveries = std::move(deliveries), endOfStream] {
        for (const Delivery& delivery : deliveries) {
            const HRESULT hr = pin.Push(delivery);
            // Taken only after Push has returned, so Delivered and Results stay usable while the
            // renderer blocks a picture.
            std::lock_guard hold(lock_);
            results_.push_back(hr);
            changed_.notify_all();
        }
        if (endOfStream)
            pin.DeliverEndOfStream();
        // Set after the end of stream was delivered, so a successful Join covers that call too.
        std::lock_guard hold(lock_);
        done_ = true;
        changed_.notify_all();
    });
}

// Waits without a limit, because destroying a joinable std::thread would terminate the program. A
// blocked renderer must therefore be released or stopped first.
Feeder::~Feeder() {
    if (thread_.joinable())
        thread_.join();
}

// After a timeout the thread keeps running and the destructor joins it later; after success there
// is nothing left for the destructor to join.
bool Feeder::Join(int timeoutMs) {
    std::unique_lock hold(lock_);
    if (!changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return done_; }))
        return false;
    hold.unlock();
    thread_.join();
    return true;
}

std::size_t Feeder::Delivered() const {
    std::lock_guard hold(lock_);
    return results_.size();
}

std::vector<HRESULT> Feeder::Results() const {
    std::lock_guard hold(lock_);
    return results_;
}

// --- rig ---

VideoRig::VideoRig(bool withClock, std::uint32_t streams)
    : renderer(new CVideoRenderer),
      presenter(new FakePresenter),
      clock(new FakeClock),
      events(new EventRecorder) {
    // Renderless mode is chosen before the allocator is advised. The next steps introduce the two
    // sides to each other: the renderer gets the presenter, then the presenter gets the renderer's
    // notify interface, which InitializeDevice depends on.
    renderer->SetRenderingMode(VMR9Mode_Renderless);
    renderer->SetNumberOfStreams(streams);
    renderer->AdviseSurfaceAllocator(kUserId, presenter.Get());
    presenter->AdviseNotify(renderer.Get());
    renderer->JoinFilterGraph(events.Get(), "Video Mixing Renderer 9 (renderless)");
    if (withClock)
        renderer->SetSyncSource(clock.Get());
}

VideoRig::~VideoRig() {
    Stop();
    for (ComPtr<CFakeSource>* source : {&video, &subtitles}) {
        if (!*source)
            continue;
        // The peer is fetched before either side disconnects, then both ends are disconnected,
        // since each pin holds its own side of the connection.
        IPin* connected = (*source)->Pin().GetConnected();
        if (connected != nullptr)
            connected->Disconnect();
        (*source)->Pin().Disconnect();
    }
    renderer->JoinFilterGraph(nullptr, nullptr);
    // The presenter's reference to the renderer is dropped so that the two cannot keep each other
    // alive.
    presenter->DropNotify();
}

// The source is kept in video even if connecting fails. The default buffer of 1048576 bytes has
// room for a 720 x 576 picture of 622080.
HRESULT VideoRig::ConnectVideo(const CMediaType& type, std::int32_t bufferBytes) {
    video = ComPtr<CFakeSource>(new CFakeSource(type, bufferBytes));
    ComPtr<IPin> input;
    renderer->FindPin("VMR Input0", input.Put());
    return video->Pin().Connect(input.Get(), &type);
}

HRESULT VideoRig::ConnectSubtitles() {
    const CMediaType type = SubtitleType();
    subtitles = ComPtr<CFakeSource>(new CFakeSource(type, 768 * 576 * 4));
    ComPtr<IPin> input;
    renderer->FindPin("VMR Input1", input.Put());
    return subtitles->Pin().Connect(input.Get(), &type);
}

// The renderer changes state before the sources, so it is ready when the first sample arrives.
void VideoRig::Pause() {
    renderer->Pause();
    if (video)
        video->Pause();
    if (subtitles)
        subtitles->Pause();
}

void VideoRig::Run(REFERENCE_TIME start) {
    renderer->Run(start);
    if (video)
        video->Run(start);
    if (subtitles)
        subtitles->Run(start);
}

// The renderer stops first here too, so that a Receive it is blocking can return before the source
// is stopped.
void VideoRig::Stop() {
    renderer->Stop();
    if (video)
        video->Stop();
    if (subtitles)
        subtitles->Stop();
}

// Polls every 2 ms, for conditions that have no condition variable. The condition is tested before
// the deadline, so one that already holds succeeds even with a timeout of 0.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Returns the average per pixel, so pictures of different sizes compare. Rows alternating between
// 0 and 100 give 100, and an even vertical ramp gives 0. The first and last rows lack a neighbour
// and are left out, hence height - 2; the height must be above 2.
double Combing(const std::uint8_t* y, std::int32_t pitch, std::int32_t width, std::int32_t height) {
    double sum = 0;
    for (std::int32_t row = 1; row + 1 < height; ++row) {
        for (std::int32_t x = 0; x < width; ++x) {
            const double above = y[std::ptrdiff_t(row - 1) * pitch + x];
            const double below = y[std::ptrdiff_t(row + 1) * pitch + x];
            sum += std::abs(y[std::ptrdiff_t(row) * pitch + x] - (above + below) / 2);
        }
    }
    return sum / (double(width) * (height - 2));
}

}  // namespace velvica::player::graph::testing
