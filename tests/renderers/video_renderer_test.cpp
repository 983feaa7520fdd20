// The video renderer with a recording presenter: the presenter protocol, presentation at the
// pictures' times against the clock, late pictures, the paused still, the end of the stream
// and format changes.

#include "player/graph/renderers/video_renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/media/media_guids.h"
#include "player/graph/graph_interfaces.h"
#include "player/graph/renderers/video_surface.h"
#include "tests/renderers/video_test_support.h"

namespace velvica::player::graph::testing {
namespace {

using namespace std::chrono_literals;

// One picture at 25 per second. REFERENCE_TIME counts 100 ns units, so this is 400000.
constexpr REFERENCE_TIME kFrame = 40 * kMs;

// A picture whose luma tells its number and position apart.
I420Picture Numbered(std::int32_t width, std::int32_t height, int number) {
    // Luma is x + 3 * row + 17 * number, wrapped at 256: pixel 10 of row 2 in picture 1 is 10 + 6
    // + 17 = 33. The row term exposes shifted or skewed rows, and the two different chroma values
    // expose swapped planes.
    I420Picture picture = I420Picture::Filled(width, height, 0, 100, 150);
    for (std::int32_t row = 0; row < height; ++row)
        for (std::int32_t x = 0; x < width; ++x)
            picture.y[std::size_t(row) * width + x] =
                std::uint8_t((x + 3 * row + 17 * number) & 0xFF);
    return picture;
}

// Pictures follow each other without gaps. Numbering starts at 0 whatever the first time is, so
// Frames(1, 5 * kFrame) holds the content of picture 0 starting at 200 ms.
std::vector<Delivery> Frames(int count, REFERENCE_TIME first = 0, std::int32_t width = 64,
                             std::int32_t height = 48) {
    std::vector<Delivery> frames;
    for (int i = 0; i < count; ++i) {
        Delivery frame;
        frame.bytes = Numbered(width, height, i).Packed();
        frame.start = first + i * kFrame;
        frame.stop = *frame.start + kFrame;
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Keeps the order of presentation, so one comparison finds missing, repeated and reordered
// pictures.
std::vector<REFERENCE_TIME> Starts(const std::vector<PresentedPicture>& presented) {
    std::vector<REFERENCE_TIME> starts;
    for (const PresentedPicture& picture : presented)
        starts.push_back(picture.start);
    return starts;
}

VideoRendererCounts Counts(CVideoRenderer& renderer) {
    VideoRendererCounts counts;
    renderer.GetCounts(&counts);
    return counts;
}

TEST(VideoRendererProtocol, CallsThePresenterInTheOrderOfTheProtocol) {
    VideoRig rig;
    ASSERT_EQ(rig.ConnectVideo(VideoType(64, 48)), S_OK);
    rig.Pause();
    rig.Run(0);
    Feeder feeder(rig.video->Pin(), Frames(3), true);
    // The clock moves on once the previous picture is out, so none of the three can become late
    // and be dropped.
    for (int i = 0; i < 3; ++i) {
        rig.clock->Set(i * kFrame);
        ASSERT_TRUE(rig.presenter->WaitForPresented(std::size_t(i) + 1));
    }
    ASSERT_TRUE(rig.events->WaitFor(EC_COMPLETE));
    ASSERT_TRUE(feeder.Join());
    rig.Stop();
    // The renderer's end is fetched from the source pin first, because after a disconnect the
    // source pin could no longer name it. The two ends are disconnected separately.
    IPin* input = rig.video->Pin().GetConnected();
    input->Disconnect();
    rig.video->Pin().Disconnect();

    // The first surface is requested before StartPresenting, and every picture gets a GetSurface
    // of its own. The whole list is compared, so a second InitializeDevice or a stray call fails
    // as well.
    const std::vector<std::string> expected = {
        "AdviseNotify", "InitializeDevice", "GetSurface",     "StartPresenting",
        "PresentImage", "GetSurface",       "PresentImage",   "GetSurface",
        "PresentImage", "StopPresenting",   "TerminateDevice"};
    EXPECT_EQ(rig.presenter->Calls(), expected);

    const std::vector<VMR9AllocationInfo> init = rig.presenter->Initializations();
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].dwFlags, VMR9AllocFlag_TextureSurface);
    EXPECT_EQ(init[0].dwWidth, 64u);
    EXPECT_EQ(init[0].dwHeight, 48u);
    EXPECT_EQ(init[0].Format, kSurfaceI420);
    // A lower bound, so the renderer may ask for more surfaces, but not for fewer than two.
    EXPECT_GE(init[0].MinBuffers, 2u);
    // The aspect ratio is expected in lowest terms: 64 by 48 divided by 16 is 4 by 3.
    EXPECT_EQ(init[0].szAspectRatio.cx, 4);
    EXPECT_EQ(init[0].szAspectRatio.cy, 3);
    EXPECT_EQ(init[0].szNativeSize.cx, 64);
    EXPECT_EQ(init[0].szNativeSize.cy, 48);

    // Each picture arrives whole in its surface, with its times and geometry.
    const std::vector<PresentedPicture> presented = rig.presenter->Presented();
    ASSERT_EQ(presented.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const PresentedPicture& picture = presented[std::size_t(i)];
        EXPECT_EQ(picture.start, i * kFrame);
        EXPECT_EQ(picture.end, (i + 1) * kFrame);
        EXPECT_EQ(picture.source.right, 64);
        EXPECT_EQ(picture.source.bottom, 48);
        // The sent picture is built again from its number, so a surface that was reused too early
        // or filled with a neighbour's content shows up.
        const I420Picture sent = Numbered(64, 48, i);
        EXPECT_EQ(picture.picture.y, sent.y);
        EXPECT_EQ(picture.picture.u, sent.u);
        EXPECT_EQ(picture.picture.v, sent.v);
    }
}

TEST(VideoRendererProtocol, WritesIntoTheTopLeftOfLargerSurfaces) {
    VideoRig rig(false);
    // The presenter now hands out 128 by 128 surfaces for a 64 by 48 picture. The source rectangle
    // is what tells it which part is filled.
    rig.presenter->enlargeTo = 128;
    ASSERT_EQ(rig.ConnectVideo(VideoType(64, 48)), S_OK);
    rig.Run(0);
    Feeder feeder(rig.video->Pin(), Frames(1), true);
    ASSERT_TRUE(rig.presenter->WaitForPresented(1));
    const PresentedPicture picture = rig.presenter->Presented()[0];
    EXPECT_EQ(picture.surface.width, 128);
    EXPECT_EQ(picture.surface.height, 128);
    EXPECT_EQ(picture.source.right, 64);
    EXPECT_EQ(picture.source.bottom, 48);
    // Fails if rows were written 64 bytes apart instead of at the surface's pitch, since every row
    // after the first would land in the wrong place.
    EXPECT_EQ(picture.picture.y, Numbered(64, 48, 0).y);
}

TEST(VideoRendererProtocol, ConvertsForAPresenterThatWantsArgb) {
    VideoRig rig(false);
    rig.presenter->argbSurfaces = true;
    ASSERT_EQ(rig.ConnectVideo(VideoType(64, 48)), S_OK);
    rig.Run(0);
    Delivery red;
    // Red in BT.601 video range. Just a start time is given, so a picture without a stop time has
    // to be shown too.
    red.bytes = I420Picture::Filled(64, 48, 82, 90, 240).Packed();
    red.start = 0;
    Feeder feeder(rig.video->Pin(), {red}, true);
    ASSERT_TRUE(rig.events->WaitFor(EC_COMPLETE));
    const PresentedPicture picture = rig.presenter->Presented().at(0);
    EXPECT_EQ(picture.surface.format, kSurfaceArgb);
    // 64 * 48 * 4 = 12288 bytes. The loop below reads three bytes from each group of four and
    // relies on this size; its limits of 16 and 240 leave room for rounding.
    ASSERT_EQ(picture.argb.size(), 64u * 48u * 4u);
    for (std::size_t i = 0; i < picture.argb.size(); i += 4) {
        ASSERT_LT(picture.argb[i], 16) << i;       // blue
        ASSERT_LT(picture.argb[i + 1], 16) << i;   // green
        ASSERT_GT(picture.argb[i + 2], 240) << i;  // red
    }
}

TEST(VideoRendererTiming, PresentsEachPictureWhenTheClockReachesIt) {
    VideoRig rig;
    ASSERT_EQ(rig.ConnectVideo(VideoType(64, 48)), S_OK);
    rig.Pause();
    rig.Run(0);
    Feeder feeder(rig.video->Pin(), Frames(4), true);
    ASSERT_TRUE(rig.presenter->WaitForPresented(1));
    // The clock stands at 0 and the second picture is due at 40 ms. Waiting two picture lengths of
    // real time gives a renderer that ignores the clock the chance to present too early.
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(rig.presenter->PresentedCount(), 1u);

    rig.clock->Set(kFrame);
    ASSERT_TRUE(rig.presenter->WaitForPresented(2));
    // 20 ms after the third picture's time: still in time, shown.
    rig.clock->Set(2 * kFrame + 20 * kMs);
    ASSERT_TRUE(rig.presenter->WaitForPresented(3));
    // The clock reads 100 ms and the fourth picture is due at 120, so nothing more may appear, nor
    // may the stream complete before its last picture is shown.
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(rig.presenter->PresentedCount(), 3u);
    EXPECT_FALSE(rig.events->WaitFor(EC_COMPLETE, 0));

    rig.clock->Set(3 * kFrame);
    ASSERT_TRUE(rig.presenter->WaitForPresented(4));
    ASSERT_TRUE(rig.events->WaitFor(EC_COMPLETE));
    EXPECT_EQ(Starts(rig.presenter->Presented()),
              (std::vector<REFERENCE_TIME>{0, kFrame, 2 * kFrame, 3 * kFrame}));
    std::vector<REFERENCE_TIME> offsets;
    rig.renderer->GetPresentationOffsets(&offsets);
    // An offset is the clock at presentation minus the picture's start. For the third picture that
    // is 100 - 80 = 20 ms; the others were shown with the clock exactly on their time.
    EXPECT_EQ(offsets, (std::vector<REFERENCE_TIME>{0, 0, 20 * kMs, 0}));
    EXPECT_EQ(Counts(*rig.renderer).presented, 4u);
    EXPECT_EQ(Counts(*rig.renderer).dropped, 0u);
}

TEST(VideoRendererTiming, DropsLatePicturesButShowsTheNewestOne) {
    VideoRig rig;
    ASSERT_EQ(rig.ConnectVideo(VideoType(64, 48)), S_OK);
    rig.Pause();
    rig.Run(0);
    // The presenter is slow with the first picture; meanwhile the others queue up and the
    // clock runs far past all of them.
    rig.presenter->Hold();
    Feeder feeder(rig.video->Pin(), Frames(4), true);
    ASSERT_TRUE(rig.presenter->WaitForPresented(1));
    // Joining before the clock moves ensures that all four pictures are in while the presenter is
    // still held. Otherwise the renderer could wake up with fewer pictures queued and take an
    // earlier one for the newest.
    ASSERT_TRUE(feeder.Join());
    rig.clock->Set(1000 * kMs);
    rig.presenter->LetGo();

    ASSERT_TRUE(rig.events->WaitFor(EC_COMPLETE));
    // At 1000 ms the pictures due at 40, 80 and 120 ms are all late. The first two give way to a
    // newer one, while the last has none behind it and is shown.
    EXPECT_EQ(Starts(rig.presenter->Presented()), (std::vector<REFERENCE_TIME>{0, 3 * kFrame}));
    EXPECT_EQ(Counts(*rig.renderer).presented, 2u);
    EXPECT_EQ(Counts(*rig.renderer).dropped, 2u);
}

TEST(VideoRendererTiming, WithoutAClockPresentsAtOnce) {
    VideoRig rig(false);
    ASSERT_EQ(rig.ConnectVideo(VideoType(64, 48)), S_OK);
    rig.Run(0);
    // The times start at one hour, so completion within the wait shows that they are not waited
    // for without a clock.
    Feeder feeder(rig.video->Pin(), Frames(3, 3600 * kUnitsPerSecond), true);
    ASSERT_TRUE(rig.events->WaitFor(EC_COMPLETE));
    EXPECT_EQ(rig.presenter->PresentedCount(), 3u);
}

TEST(VideoRendererPause, ShowsAStillAndHoldsTheStreamUntilRun) {
    VideoRig rig;
    ASSERT_EQ(rig.ConnectVideo(VideoType(64, 48)), S_OK);
    rig.Pause();
    FILTER_STATE state = State_Stopped;
    // With a timeout of 0 the call reports the state at once: paused, but still on the way there
    // until a first picture has been shown.
    EXPECT_EQ(rig.renderer->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(state, State_Paused);

    // Pictures due in a second: the first is shown at once all the same.
    Feeder feeder(rig.video->Pin(), Frames(2, 1000 * kMs), false);
    ASSERT_TRUE(rig.presenter->WaitForPresented(1));
    // The still completes the pause, so this wait ends with S_OK.
    EXPECT_EQ(rig.renderer->GetState(1000, &state), S_OK);
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(rig.presenter->PresentedCount(), 1u);
    EXPECT_EQ(feeder.Delivered(), 1u);  // the second Receive waits

    // Set before Run, so that both pictures are due when the stream starts: the second begins at
    // 1040 ms.
    rig.clock->Set(1000 * kMs + kFrame);
    rig.Run(0);
    ASSERT_TRUE(rig.presenter->WaitForPresented(2));
    ASSERT_TRUE(feeder.Join());
    // The first start appears once: running on from the pause must not present the still again.
    EXPECT_EQ(Starts(rig.presenter->Presented()),
              (std::vector<REFERENCE_TIME>{1000 * kMs, 1000 * kMs + kFrame}));
}

TEST(VideoRendererPause, EndOfStreamCompletesOnlyWhenRunning) {
    VideoRig rig;
    ASSERT_EQ(rig.ConnectVideo(VideoType(64, 48)), S_OK);
    rig.Pause();
    Feeder feeder(rig.video->Pin(), Frames(1), true);
    // A single picture and the end of the stream are both taken while paused, so the feeder
    // finishes. With a second picture its Receive would block until Run.
    ASSERT_TRUE(feeder.Join());
    ASSERT_TRUE(rig.presenter->WaitForPresented(1));
    // The still is already shown here, so the renderer has nothing left to do but must hold back
    // completion while paused.
    EXPECT_FALSE(rig.events->WaitFor(EC_COMPLETE, 100));
    rig.Run(0);
    EXPECT_TRUE(rig.events->WaitFor(EC_COMPLETE));
    // The still counts as the picture's presentation, so completing after Run adds no second one.
    EXPECT_EQ(rig.presenter->PresentedCount(), 1u);
}

TEST(VideoRendererPause, EndOfStreamWithoutPicturesEndsTheIntermediateState) {
    VideoRig rig;
    ASSERT_EQ(rig.ConnectVideo(VideoType(64, 48)), S_OK);
    rig.Pause();
    Feeder feeder(rig.video->Pin(), {}, true);
    // The end of the stream must have arrived before the state is asked for. As no still can
    // follow, the pause counts as complete even with a timeout of 0.
    ASSERT_TRUE(feeder.Join());
    FILTER_STATE state = State_Stopped;
    EXPECT_EQ(rig.renderer->GetState(0, &state), S_OK);
}

TEST(VideoRendererState, StopReleasesABlockedReceive) {
    VideoRig rig;
    ASSERT_EQ(rig.ConnectVideo(VideoType(64, 48)), S_OK);
    rig.Pause();
    Feeder feeder(rig.video->Pin(), Frames(3), false);
    ASSERT_TRUE(rig.presenter->WaitForPresented(1));
    // The first picture is out as the still, so the feeder's second Receive is blocked or about to
    // be. Stop has to release it, or Join runs into its limit.
    rig.Stop();
    ASSERT_TRUE(feeder.Join(2000));
    const std::vector<HRESULT> results = feeder.Results();
    // Two results are needed for the checks below. A third may be missing, as a feeder can give up
    // after a refused sample.
    ASSERT_GE(results.size(), 2u);
    EXPECT_EQ(results[0], S_OK);
    EXPECT_TRUE(FAILED(results[1]) || results[1] == S_FALSE);
    // No PresentImage may follow StopPresenting, not even for a picture that was waiting when Stop
    // came.
    EXPECT_EQ(rig.presenter->Calls().back(), "StopPresenting");
}

TEST(VideoRendererState, FlushWhilePausedTakesANewStill) {
    VideoRig rig;
    ASSERT_EQ(rig.ConnectVideo(VideoType(64, 48)), S_OK);
    rig.Pause();
    {
        // The inner scope ends this feeder before another one delivers through the same source
        // pin.
        Feeder feeder(rig.video->Pin(), Frames(2), false);
        ASSERT_TRUE(rig.presenter->WaitForPresented(1));
        ComPtr<IPin> input;
        rig.renderer->FindPin("VMR Input0", input.Put());
        input->BeginFlush();
        // Joined between BeginFlush and EndFlush, so the blocked Receive returns while the flush
        // is in force and reports S_FALSE.
        ASSERT_TRUE(feeder.Join(2000));
        EXPECT_EQ(feeder.Results().back(), S_FALSE);
        input->EndFlush();
    }
    Feeder again(rig.video->Pin(), Frames(1, 5 * kFrame), false);
    // The count includes the still from before the flush, so 2 means one new picture. It is due at
    // 200 ms with the clock at 0, and is shown at once because the renderer is paused.
    ASSERT_TRUE(rig.presenter->WaitForPresented(2));
    EXPECT_EQ(rig.presenter->Presented()[1].start, 5 * kFrame);
}

TEST(VideoRendererFormat, ASizeChangeInitializesTheDeviceAgain) {
    VideoRig rig(false);
    ASSERT_EQ(rig.ConnectVideo(VideoType(64, 48)), S_OK);
    rig.Run(0);
    std::vector<Delivery> frames = Frames(1);
    Delivery larger;
    larger.bytes = Numbered(80, 60, 1).Packed();
    larger.start = kFrame;
    // The new type travels with the sample, without reconnecting, so the renderer has to switch
    // size between two pictures.
    larger.newType = VideoType(80, 60);
    frames.push_back(larger);
    Feeder feeder(rig.video->Pin(), frames, true);
    ASSERT_TRUE(rig.events->WaitFor(EC_COMPLETE));

    const std::vector<VMR9AllocationInfo> init = rig.presenter->Initializations();
    // One initialization for each size. The first picture must still come out at 64 by 48, which
    // the widths below check.
    ASSERT_EQ(init.size(), 2u);
    EXPECT_EQ(init[1].dwWidth, 80u);
    EXPECT_EQ(init[1].dwHeight, 60u);
    const std::vector<PresentedPicture> presented = rig.presenter->Presented();
    ASSERT_EQ(presented.size(), 2u);
    EXPECT_EQ(presented[0].picture.width, 64);
    EXPECT_EQ(presented[1].picture.width, 80);
    EXPECT_EQ(presented[1].picture.y, Numbered(80, 60, 1).y);

    ComPtr<IPin> input;
    rig.renderer->FindPin("VMR Input0", input.Put());
    CMediaType now;
    ASSERT_EQ(input->ConnectionMediaType(&now), S_OK);
    // The input pin has to report the type now in use, not the one it was connected with.
    EXPECT_EQ(now, VideoType(80, 60));
}

TEST(VideoRendererFormat, ShortSamplesAreDroppedNotShown) {
    VideoRig rig(false);
    ASSERT_EQ(rig.ConnectVideo(VideoType(64, 48)), S_OK);
    rig.Run(0);
    std::vector<Delivery> frames = Frames(2);
    // A 64 by 48 I420 picture needs 64 * 48 * 3 / 2 = 4608 bytes, so 100 cannot fill it. The start
    // time stays valid, leaving the size as the one reason to drop it.
    frames[0].bytes.resize(100);
    Feeder feeder(rig.video->Pin(), frames, true);
    ASSERT_TRUE(rig.events->WaitFor(EC_COMPLETE));
    // The short sample must not end the stream: the next picture is shown as usual.
    EXPECT_EQ(Starts(rig.presenter->Presented()), (std::vector<REFERENCE_TIME>{kFrame}));
    EXPECT_EQ(Counts(*rig.renderer).dropped, 1u);
}

TEST(VideoRendererConfig, StreamsAndPins) {
    VideoRig rig(false, 1);
    EXPECT_EQ(rig.renderer->GetPinCount(), 1);
    EXPECT_EQ(rig.renderer->SetNumberOfStreams(0), E_INVALIDARG);
    EXPECT_EQ(rig.renderer->SetNumberOfStreams(17), E_INVALIDARG);
    ASSERT_EQ(rig.renderer->SetNumberOfStreams(3), S_OK);
    ComPtr<IPin> pin;
    // Pins are numbered from 0, so the third stream is "VMR Input2". Going back to two streams
    // below removes it again.
    EXPECT_EQ(rig.renderer->FindPin("VMR Input2", pin.Put()), S_OK);
    ASSERT_EQ(rig.renderer->SetNumberOfStreams(2), S_OK);
    EXPECT_EQ(rig.renderer->FindPin("VMR Input2", pin.Put()), VFW_E_NOT_FOUND);
    ASSERT_EQ(rig.ConnectVideo(VideoType(64, 48)), S_OK);
    // Once an input is connected the number of streams is fixed, even where the change would leave
    // the connected pin in place.
    EXPECT_EQ(rig.renderer->SetNumberOfStreams(1), VFW_E_WRONG_STATE);

    for (const IID& iid :
         {IID_IBaseFilter, IID_IVMRFilterConfig9, IID_IVMRSurfaceAllocatorNotify9,
          IID_IVMRMixerControl9, IID_IVMRDeinterlaceControl9, IID_IVideoRendererDiagnostics}) {
        ComPtr<IUnknown> unknown;
        EXPECT_EQ(rig.renderer->QueryInterface(iid, unknown.PutVoid()), S_OK);
    }

    std::uint32_t mode = 0;
    EXPECT_EQ(rig.renderer->SetRenderingMode(VMR9Mode_Renderless), S_OK);
    EXPECT_EQ(rig.renderer->SetRenderingMode(VMR9Mode_Windowed), E_NOTIMPL);
    EXPECT_EQ(rig.renderer->GetRenderingMode(&mode), S_OK);
    // The refused windowed mode must leave the earlier setting unchanged.
    EXPECT_EQ(mode, VMR9Mode_Renderless);
}

TEST(VideoRendererConfig, VideoInputTakesOnlyDecodedPictures) {
    VideoRig rig(false);
    CMediaType wrongSubtype = VideoType(64, 48);
    wrongSubtype.subtype = MEDIASUBTYPE_H264;
    CMediaType tooLarge = VideoType(64, 48);
    tooLarge.FormatAs<VIDEOINFOHEADER2>()->bmiHeader.biWidth = 20000;
    CMediaType noFormat = VideoType(64, 48);
    // The type still claims FORMAT_VideoInfo2, but 8 bytes are far too few for a VIDEOINFOHEADER2.
    // The length must be checked before the header is read.
    noFormat.SetFormat(FORMAT_VideoInfo2, nullptr, 8);
    for (const CMediaType& type : {wrongSubtype, tooLarge, noFormat, SubtitleType()}) {
        // A source per type, offering exactly that type, so a refusal cannot be hidden by falling
        // back to another one. The renderer's input is the same throughout and has to stay usable
        // after each refusal.
        ComPtr<CFakeSource> source(new CFakeSource(type, 1 << 16));
        ComPtr<IPin> input;
        rig.renderer->FindPin("VMR Input0", input.Put());
        EXPECT_EQ(source->Pin().Connect(input.Get(), &type), VFW_E_TYPE_NOT_ACCEPTED);
    }
}

TEST(VideoRendererNotify, AllocatesSurfacesOfTheAskedKind) {
    // A bare renderer, with no presenter or connection: allocating surfaces must not depend on
    // either.
    ComPtr<CVideoRenderer> renderer(new CVideoRenderer);
    struct Case {
        std::uint32_t format;
        std::uint32_t width, height, buffers;
        HRESULT expected;
    };
    const Case cases[] = {
        {kSurfaceI420, 720, 576, 3, S_OK},
        {kSurfaceArgb, 768, 576, 2, S_OK},
        {MakeFourCc("YUY2"), 64, 64, 2, E_INVALIDARG},
        {kSurfaceI420, 0, 576, 2, E_INVALIDARG},
        {kSurfaceI420, 64, 64, 0, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        VMR9AllocationInfo info;
        info.Format = c.format;
        info.dwWidth = c.width;
        info.dwHeight = c.height;
        // The count is passed by pointer, so the renderer can change it. The loop below therefore
        // goes by the value after the call.
        std::uint32_t buffers = c.buffers;
        // Four slots for requests of at most three surfaces.
        std::vector<IVideoSurface*> surfaces(4, nullptr);
        EXPECT_EQ(renderer->AllocateSurfaceHelper(&info, &buffers, surfaces.data()), c.expected);
        for (std::uint32_t i = 0; c.expected == S_OK && i < buffers; ++i) {
            ComPtr<IVideoSurface> surface;
            // Attach takes over the reference handed out by the allocation, so each surface is
            // released at the end of its turn.
            surface.Attach(surfaces[i]);
            IVideoSurface::Desc desc;
            IVideoSurface::Planes planes;
            surface->GetDesc(&desc);
            surface->GetPlanes(&planes);
            EXPECT_EQ(desc.format, c.format);
            EXPECT_EQ(desc.width, std::int32_t(c.width));
            // ARGB is one interleaved plane, I420 has three. Pitch is in bytes and may include
            // padding: at least 768 * 4 = 3072 for the ARGB case and 720 for the I420 one.
            EXPECT_EQ(planes.count, c.format == kSurfaceArgb ? 1 : 3);
            EXPECT_GE(planes.pitch[0],
                      std::int32_t(c.format == kSurfaceArgb ? c.width * 4 : c.width));
        }
    }
}

}  // namespace
}  // namespace velvica::player::graph::testing
