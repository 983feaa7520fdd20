// The allocator-presenter: surface sizes on a display that needs power-of-two textures, the
// allocation flags and their fallback, handing out surfaces, the single reference count of
// its two interfaces, the presenting flags, and pictures reaching the display.

#include "player/graph/allocator_presenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/media_guids.h"
#include "player/display/display.h"
#include "tests/playback_graph/graph_fakes.h"

namespace velvica::player::graph {
namespace {

using testing::FakeNotify;
using testing::FakeSurface;
using testing::TheWorld;

// Drives CAllocator by hand through the calls a renderer would make, with fakes on the renderer's
// side. The usual order is Create, AdviseNotify, InitializeDevice, GetSurface, then PresentImage
// and finally TerminateDevice; some tests leave a step out on purpose to see the refusal. The
// fakes take their scripted answers from the object behind TheWorld and record their calls there,
// so that shared state is reset before each test. What the allocator reports to the display is
// read back from PlayerState, or in the last test from the composed pixels.
constexpr std::uintptr_t kUser = 0xACDCACDC;

// Builds a valid request whose native size equals its surface size; a test then changes just the
// field it is about. The aspect ratio stays 16:9 whatever the width and height are.
VMR9AllocationInfo Info(std::uint32_t width, std::uint32_t height,
                        std::uint32_t format = MakeFourCc("I420")) {
    VMR9AllocationInfo info;
    info.dwWidth = width;
    info.dwHeight = height;
    info.Format = format;
    info.MinBuffers = 2;
    info.szNativeSize = {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    info.szAspectRatio = {16, 9};
    return info;
}

class AllocatorTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ResetWorld(); }

    // Returns an allocator holding one reference, bound to the fixture's display_. Passing false
    // for advise leaves out AdviseNotify, which InitializeDevice depends on.
    ComPtr<CAllocator> Make(bool powerOfTwo = false, bool advise = true) {
        ComPtr<CAllocator> allocator;
        EXPECT_EQ(CAllocator::Create(state_, &display_, powerOfTwo, nullptr, &allocator), S_OK);
        if (advise) {
            EXPECT_EQ(allocator->AdviseNotify(notify_.Get()), S_OK);
        }
        return allocator;
    }
    // Returns a copy of the display state as it is now, so a test has to call this again after
    // each step it wants to observe.
    DisplayState Display() {
        return state_.WithDisplay([](DisplayState& d) { return d; });
    }

    // The order of these members matters: display_ is constructed from state_, so state_ has to be
    // declared first and is destroyed after it.
    PlayerState state_;
    display::Display display_{state_, display::DisplayOptions{}};
    ComPtr<FakeNotify> notify_{new FakeNotify};
};

TEST_F(AllocatorTest, SurfaceSizes) {
    struct Case {
        bool powerOfTwo;
        std::uint32_t width, height;
        // Set apart from width so that one row can make the two disagree.
        std::int32_t nativeWidth;
        std::uint32_t videoWidth, videoHeight, textureWidth, textureHeight;
    };
    // With powerOfTwo, each side of the texture grows separately to the next power of two, and one
    // that already is a power stays: 720x576 gives 1024x1024, but 1024x512 stays 1024x512. An odd
    // video side drops by one, 721 to 720 and 577 to 576. The row with native width 1000 still
    // expects 720, so the native size has no say. Without powerOfTwo, 577 is kept and the texture
    // size reads 1x1.
    const std::vector<Case> cases = {
        {true, 720, 576, 720, 720, 576, 1024, 1024},
        {true, 1920, 1080, 1920, 1920, 1080, 2048, 2048},
        {true, 720, 577, 720, 720, 576, 1024, 1024},
        {true, 721, 576, 721, 720, 576, 1024, 1024},
        {true, 1024, 512, 1024, 1024, 512, 1024, 512},
        {true, 720, 576, 1000, 720, 576, 1024, 1024},
        {false, 720, 577, 720, 720, 577, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (c.powerOfTwo ? " power of two" : ""));
        ComPtr<CAllocator> allocator = Make(c.powerOfTwo);
        // Built anew for each row, because InitializeDevice writes the enlarged size back into it.
        VMR9AllocationInfo info = Info(c.width, c.height);
        info.szNativeSize.cx = c.nativeWidth;
        std::uint32_t buffers = 3;
        ASSERT_EQ(allocator->InitializeDevice(kUser, &info, &buffers), S_OK);
        EXPECT_EQ(allocator->VideoWidth(), c.videoWidth);
        EXPECT_EQ(allocator->VideoHeight(), c.videoHeight);
        EXPECT_EQ(allocator->TextureWidth(), c.textureWidth);
        EXPECT_EQ(allocator->TextureHeight(), c.textureHeight);
        // The renderer is asked for surfaces of the texture size (or the video's own).
        EXPECT_EQ(info.dwWidth, c.powerOfTwo ? c.textureWidth : c.width);
        EXPECT_EQ(info.dwHeight, c.powerOfTwo ? c.textureHeight : c.height);
        // The count follows the buffers argument, 3, and not info.MinBuffers, which Info sets to
        // 2.
        EXPECT_EQ(allocator->SurfaceCount(), 3u);
    }
}

TEST_F(AllocatorTest, AllocationFlagsAndFallback) {
    struct Case {
        std::string name;
        HRESULT first;
        HRESULT second;
        std::uint32_t extraFlags;
        HRESULT expected;
        // The flags of each allocation request in order, so its length also tells how many
        // attempts were made.
        std::vector<std::uint32_t> flags;
    };
    const std::uint32_t texture = VMR9AllocFlag_TextureSurface;
    const std::uint32_t offscreen = VMR9AllocFlag_OffscreenSurface;
    const std::uint32_t target = VMR9AllocFlag_3DRenderTarget;
    // A refused texture request is repeated once with the offscreen flag in place of the texture
    // flag, and the result of that second call is returned as it is. When the caller asked for a
    // render target, the first refusal is returned at once, so a single entry is expected although
    // the second answer is scripted as S_OK.
    const std::vector<Case> cases = {
        {"texture surfaces", S_OK, S_OK, 0, S_OK, {texture}},
        {"offscreen after a refusal", E_INVALIDARG, S_OK, 0, S_OK, {texture, offscreen}},
        {"the second answer is final",
         E_INVALIDARG,
         E_OUTOFMEMORY,
         0,
         E_OUTOFMEMORY,
         {texture, offscreen}},
        {"no fallback for render targets",
         E_INVALIDARG,
         S_OK,
         target,
         E_INVALIDARG,
         {target | texture}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each row needs its own reset, and it has to come
        // before the answers are scripted or it would wipe them.
        testing::ResetWorld();
        TheWorld().results["notify.AllocateSurfaceHelper#1"] = c.first;
        TheWorld().results["notify.AllocateSurfaceHelper#2"] = c.second;
        ComPtr<CAllocator> allocator = Make();
        VMR9AllocationInfo info = Info(720, 576);
        info.dwFlags = c.extraFlags;
        std::uint32_t buffers = 2;
        EXPECT_EQ(allocator->InitializeDevice(kUser, &info, &buffers), c.expected);
        EXPECT_EQ(TheWorld().allocationFlags, c.flags);
        ComPtr<IVideoSurface> surface;
        // After a failed allocation there must be no surface to hand out, even for index 0.
        EXPECT_EQ(allocator->GetSurface(kUser, 0, 0, surface.Put()),
                  SUCCEEDED(c.expected) ? S_OK : E_FAIL);
    }
}

TEST_F(AllocatorTest, InitializeDeviceRefusals) {
    ComPtr<CAllocator> unadvised = Make(false, false);
    VMR9AllocationInfo info = Info(720, 576);
    std::uint32_t buffers = 2;
    // The arguments are valid here, so the missing AdviseNotify is the only reason to fail.
    EXPECT_EQ(unadvised->InitializeDevice(kUser, &info, &buffers), E_FAIL);

    ComPtr<CAllocator> allocator = Make();
    EXPECT_EQ(allocator->InitializeDevice(kUser, &info, nullptr), E_POINTER);
    EXPECT_EQ(allocator->InitializeDevice(kUser, nullptr, &buffers), E_POINTER);
    std::uint32_t none = 0;
    EXPECT_EQ(allocator->InitializeDevice(kUser, &info, &none), E_INVALIDARG);
    // No request was recorded, so each refusal above came before the renderer was asked to
    // allocate.
    EXPECT_TRUE(TheWorld().allocationFlags.empty());
}

TEST_F(AllocatorTest, GetSurface) {
    ComPtr<CAllocator> allocator = Make();
    VMR9AllocationInfo info = Info(720, 576);
    std::uint32_t buffers = 3;
    ASSERT_EQ(allocator->InitializeDevice(kUser, &info, &buffers), S_OK);

    ComPtr<IVideoSurface> surface;
    // Index 2 is the last valid one of three; index 3 below is the first one out of range.
    EXPECT_EQ(allocator->GetSurface(kUser, 2, 0, surface.Put()), S_OK);
    ASSERT_NE(surface.Get(), nullptr);
    IVideoSurface::Desc desc;
    surface->GetDesc(&desc);
    EXPECT_EQ(desc.width, 720);
    EXPECT_EQ(desc.height, 576);
    // The caller got a reference of its own: the allocator holds another.
    EXPECT_EQ(surface->AddRef(), 3u);
    surface->Release();

    EXPECT_EQ(allocator->GetSurface(kUser, 3, 0, surface.Put()), E_FAIL);
    EXPECT_EQ(surface.Get(), nullptr);
    EXPECT_EQ(allocator->GetSurface(kUser, 0, 0, nullptr), E_POINTER);

    // After TerminateDevice the entries are empty but the array keeps its length.
    ASSERT_EQ(allocator->TerminateDevice(kUser), S_OK);
    EXPECT_EQ(allocator->SurfaceCount(), 3u);
    // Index 0 is still within the array, so the failure comes from the emptied entry and not from
    // the range check.
    EXPECT_EQ(allocator->GetSurface(kUser, 0, 0, surface.Put()), E_FAIL);
}

TEST_F(AllocatorTest, OneReferenceCountForBothInterfaces) {
    ComPtr<CAllocator> allocator = Make();
    IVMRSurfaceAllocator9* primary = allocator.Get();
    EXPECT_EQ(primary->AddRef(), 2u);
    EXPECT_EQ(primary->Release(), 1u);

    IVMRImagePresenter9* presenter = nullptr;
    // QueryInterface adds a reference, taking the shared count from 1 to 2, which is why the
    // AddRef below returns 3.
    ASSERT_EQ(
        primary->QueryInterface(IID_IVMRImagePresenter9, reinterpret_cast<void**>(&presenter)),
        S_OK);
    EXPECT_EQ(presenter->AddRef(), 3u);
    EXPECT_EQ(primary->Release(), 2u);
    // Both extra references are gone now. The presenter pointer stays usable only because the
    // ComPtr still holds the object through the other interface.
    EXPECT_EQ(presenter->Release(), 1u);

    // Back to the primary interface from the presenter, and IUnknown is the primary one.
    IVMRSurfaceAllocator9* again = nullptr;
    ASSERT_EQ(
        presenter->QueryInterface(IID_IVMRSurfaceAllocator9, reinterpret_cast<void**>(&again)),
        S_OK);
    EXPECT_EQ(again, primary);
    IUnknown* unknown = nullptr;
    // COM identity requires the same IUnknown pointer whichever interface is asked. The count is 3
    // after this call, so the two releases below return 2 and 1.
    ASSERT_EQ(presenter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(primary));
    EXPECT_EQ(unknown->Release(), 2u);
    EXPECT_EQ(again->Release(), 1u);

    // Starts as a non-null value, never dereferenced, so that the check below proves the failed
    // query cleared it.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(primary->QueryInterface(IID_IVMRFilterConfig9, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(primary->QueryInterface(IID_IVMRImagePresenter9, nullptr), E_POINTER);
}

TEST_F(AllocatorTest, AdviseNotifyHandsTheDisplayOver) {
    ComPtr<CAllocator> allocator = Make();
    EXPECT_TRUE(TheWorld().Logged("notify.SetD3DDevice"));
    EXPECT_EQ(TheWorld().presenterDevice, &display_);
    // Presenting can start before InitializeDevice has run, since a display is all it asks for
    // here.
    EXPECT_EQ(allocator->StartPresenting(kUser), S_OK);
}

TEST_F(AllocatorTest, WithoutADisplayCreationFails) {
    ComPtr<CAllocator> allocator;
    // Creation reports failure but still hands back an object, which the caller then owns and must
    // release; the ComPtr does so here.
    EXPECT_EQ(CAllocator::Create(state_, nullptr, false, nullptr, &allocator), E_FAIL);
    ASSERT_NE(allocator.Get(), nullptr);
    EXPECT_EQ(allocator->StartPresenting(kUser), E_FAIL);
    EXPECT_EQ(CAllocator::Create(state_, &display_, false, nullptr, nullptr), E_POINTER);
}

TEST_F(AllocatorTest, PresentingFlags) {
    ComPtr<CAllocator> allocator = Make();
    VMR9AllocationInfo info = Info(720, 576);
    std::uint32_t buffers = 2;
    ASSERT_EQ(allocator->InitializeDevice(kUser, &info, &buffers), S_OK);
    ComPtr<IVideoSurface> surface;
    ASSERT_EQ(allocator->GetSurface(kUser, 0, 0, surface.Put()), S_OK);
    VMR9PresentationInfo present;
    present.lpSurf = surface.Get();

    ASSERT_EQ(allocator->StartPresenting(kUser), S_OK);
    ASSERT_EQ(allocator->PresentImage(kUser, &present), S_OK);
    EXPECT_TRUE(Display().videoPresenting);
    EXPECT_TRUE(Display().presenterActive);
    EXPECT_EQ(Display().videoRect, (Rect{0, 0, 720, 576}));
    EXPECT_EQ(Display().videoPixelWidth, 720);
    EXPECT_EQ(Display().videoPixelHeight, 576);

    ASSERT_EQ(allocator->StopPresenting(kUser), S_OK);
    EXPECT_FALSE(Display().videoPresenting);
    EXPECT_FALSE(Display().presenterActive);

    // No StartPresenting comes before this call: a picture alone raises both flags again.
    ASSERT_EQ(allocator->PresentImage(kUser, &present), S_OK);
    EXPECT_TRUE(Display().videoPresenting);
    EXPECT_TRUE(Display().presenterActive);

    // A picture without a surface is refused, but the renderer is still presenting.
    ASSERT_EQ(allocator->StopPresenting(kUser), S_OK);
    VMR9PresentationInfo empty;
    EXPECT_EQ(allocator->PresentImage(kUser, &empty), E_POINTER);
    EXPECT_EQ(allocator->PresentImage(kUser, nullptr), E_POINTER);
    // The two flags part here: videoPresenting is raised even though the pictures were refused,
    // while presenterActive needs a picture that was accepted.
    EXPECT_TRUE(Display().videoPresenting);
    EXPECT_FALSE(Display().presenterActive);
}

TEST_F(AllocatorTest, PicturesReachTheDisplay) {
    display::DisplayOptions options;
    options.overscan = false;
    // A display of its own, as this test needs real offscreen output without overscan. Make binds
    // the fixture's display_, so the allocator is created by hand below.
    display::Display display(state_, options);
    ASSERT_TRUE(display.InitOffscreenDisplay(720, 576));
    // Atomic because the callback may run on the presenting thread while the test owns the
    // counter.
    std::atomic<int> ready{0};
    display.SetFrameReadyCallback([&ready] { ++ready; });

    ComPtr<CAllocator> allocator;
    ASSERT_EQ(CAllocator::Create(state_, &display, true, nullptr, &allocator), S_OK);
    ASSERT_EQ(allocator->AdviseNotify(notify_.Get()), S_OK);
    VMR9AllocationInfo info = Info(720, 576);
    std::uint32_t buffers = 2;
    ASSERT_EQ(allocator->InitializeDevice(kUser, &info, &buffers), S_OK);
    ComPtr<IVideoSurface> surface;
    ASSERT_EQ(allocator->GetSurface(kUser, 1, 0, surface.Put()), S_OK);
    IVideoSurface::Desc desc;
    surface->GetDesc(&desc);
    ASSERT_EQ(desc.width, 1024);  // power-of-two surfaces; the picture is the top-left part
    // Red in limited-range BT.601.
    static_cast<FakeSurface*>(surface.Get())->Fill(81, 90, 240);

    VMR9PresentationInfo present;
    present.lpSurf = surface.Get();
    // Presented on the renderer's thread, composed on the display's.
    std::thread presenter([&] { EXPECT_EQ(allocator->PresentImage(kUser, &present), S_OK); });
    presenter.join();
    // RenderFrame has not been called yet, so the single notification came from PresentImage
    // itself.
    EXPECT_EQ(ready.load(), 1);

    state_.WithDisplay([](DisplayState& d) { d.screen = kScreenTelevision; });
    display.RenderFrame();
    ASSERT_NE(display.Resources(), nullptr);
    ASSERT_TRUE(display.Resources()->video.Exists());
    // The texture has the size of the picture, 720x576, and not that of the 1024 wide surface, so
    // the padding was left out.
    EXPECT_EQ(display.Resources()->video.texture->Width(), 720);
    EXPECT_EQ(display.Resources()->video.texture->Height(), 576);
    SDL_Surface* out = display.OffscreenSurface();
    ASSERT_NE(out, nullptr);
    // Row 288 and column 360 are the middle of the 720x576 output. The pitch is in bytes, so the
    // row offset is added before the cast to 32-bit pixels.
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        static_cast<const std::uint8_t*>(out->pixels) + 288 * out->pitch);
    const std::uint32_t p = row[360];
    // For Y 81, U 90, V 240 red is about 1.164 * 65 + 1.596 * 112 = 254, and blue about 1.164 * 65
    // - 2.017 * 38, close to 0. The wide limits allow for rounding but still catch swapped
    // channels.
    EXPECT_GT((p >> 16) & 0xFF, 150u);
    EXPECT_LT(p & 0xFF, 60u);

    // Letting the surfaces go also takes the picture off the display.
    allocator->TerminateDevice(kUser);
    display.RenderFrame();
    EXPECT_FALSE(display.Resources()->video.Exists());
    // The allocator was created with a pointer to this display, so it is let go before the display
    // is released.
    allocator.Reset();
    display.ReleaseDisplay();
}

}  // namespace
}  // namespace velvica::player::graph
