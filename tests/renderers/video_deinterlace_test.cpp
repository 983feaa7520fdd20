// Deinterlacing: the modes the renderer offers for a video description (also for the empty
// one the player asks with before anything is connected), the mode settings, the libavfilter
// deinterlacer on combed pictures, and deinterlacing interlaced video in the renderer.

#include <gtest/gtest.h>

#include <vector>

#include "platform/media/media_guids.h"
#include "player/graph/graph_interfaces.h"
#include "player/graph/renderers/deinterlacer.h"
#include "player/graph/renderers/video_renderer.h"
#include "tests/renderers/video_test_support.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace velvica::player::graph::testing {
namespace {

// Both sizes are even because the chroma planes have half the width and height, here 32 by 24.
constexpr std::int32_t kWidth = 64;
constexpr std::int32_t kHeight = 48;
// 40 ms per frame is 25 frames a second, so a single field lasts 20 ms.
constexpr REFERENCE_TIME kFrame = 40 * kMs;

// Describes 720x576 video at 10000000 / 400000 = 25 frames a second in and 50 pictures a second
// out, one per field. Tests vary the sample format and the pixel format.
VMR9VideoDesc Desc(std::uint32_t sampleFormat, std::uint32_t fourcc = MakeFourCc("IYUV")) {
    VMR9VideoDesc desc;
    desc.dwSize = sizeof(VMR9VideoDesc);
    desc.dwSampleWidth = 720;
    desc.dwSampleHeight = 576;
    desc.SampleFormat = sampleFormat;
    desc.dwFourCC = fourcc;
    desc.InputSampleFreq = {10000000, 400000};
    desc.OutputFrameFreq = {20000000, 400000};
    return desc;
}

TEST(VideoDeinterlaceControl, OffersItsModesForInterlacedAndEmptyDescriptions) {
    ComPtr<CVideoRenderer> renderer(new CVideoRenderer);
    VMR9VideoDesc sizeOnly;
    sizeOnly.dwSize = sizeof(VMR9VideoDesc);
    // Everything but the size is acceptable here, so the size alone must cause the refusal.
    VMR9VideoDesc badSize = Desc(VMR9_SampleFieldInterleavedEvenFirst);
    badSize.dwSize = 12;
    struct Case {
        const char* name;
        VMR9VideoDesc desc;
        HRESULT result;
        std::uint32_t count;
    };
    // Video that cannot be deinterlaced is no error: the call succeeds and reports 0 modes. Only
    // the wrong structure size fails.
    const Case cases[] = {
        {"empty", VMR9VideoDesc{}, S_OK, 2},
        {"only the size", sizeOnly, S_OK, 2},
        {"interleaved, even first", Desc(VMR9_SampleFieldInterleavedEvenFirst), S_OK, 2},
        {"interleaved, odd first", Desc(VMR9_SampleFieldInterleavedOddFirst), S_OK, 2},
        {"progressive", Desc(VMR9_SampleProgressiveFrame), S_OK, 0},
        {"single fields", Desc(VMR9_SampleFieldSingleEven), S_OK, 0},
        {"packed YUV", Desc(VMR9_SampleFieldInterleavedEvenFirst, MakeFourCc("YUY2")), S_OK, 0},
        {"bad size", badSize, E_INVALIDARG, 0},
    };
    // Each case is copied because the renderer takes a pointer to a description it may modify.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        // The odd starting value proves that the count is written even when it is 0.
        std::uint32_t count = 99;
        ASSERT_EQ(renderer->GetNumberOfDeinterlaceModes(&c.desc, &count, nullptr), c.result);
        if (c.result != S_OK)
            continue;
        EXPECT_EQ(count, c.count);
        // The first call, without an array, asks for the count; the second fills the array. The
        // spare entry keeps data() from being null when the count is 0, which would turn the
        // second call into another count.
        std::vector<GUID> modes(count + 1, GUID_NULL);
        ASSERT_EQ(renderer->GetNumberOfDeinterlaceModes(&c.desc, &count, modes.data()), S_OK);
        EXPECT_EQ(count, c.count);
        if (c.count > 0) {
            // The order matters: the mode used by default comes first.
            EXPECT_EQ(modes[0], kDeinterlaceBwdif);
            EXPECT_EQ(modes[1], kDeinterlaceYadif);
        }
    }
}

TEST(VideoDeinterlaceControl, ModesAsThePlayerSetsThem) {
    VideoRig rig(false);
    CVideoRenderer& renderer = *rig.renderer;
    // Starting from a real mode shows that the call overwrites it with GUID_NULL.
    GUID mode = kDeinterlaceYadif;
    // S_FALSE means that no mode was ever chosen. The actual mode is then the default, bwdif.
    EXPECT_EQ(renderer.GetDeinterlaceMode(0, &mode), S_FALSE);
    EXPECT_EQ(mode, GUID_NULL);
    ASSERT_EQ(renderer.GetActualDeinterlaceMode(0, &mode), S_OK);
    EXPECT_EQ(mode, kDeinterlaceBwdif);

    VMR9DeinterlaceCaps caps;
    VMR9VideoDesc empty;
    // Capabilities can be asked for with an empty description, before anything is connected, but
    // GUID_NULL is not a mode that has any.
    EXPECT_EQ(renderer.GetDeinterlaceModeCaps(&kDeinterlaceBwdif, &empty, &caps), S_OK);
    EXPECT_EQ(caps.dwSize, sizeof(VMR9DeinterlaceCaps));
    EXPECT_EQ(renderer.GetDeinterlaceModeCaps(&GUID_NULL, &empty, &caps), E_INVALIDARG);

    ASSERT_EQ(renderer.SetDeinterlaceMode(0, &kDeinterlaceYadif), S_OK);
    // The preference must not replace the mode chosen explicitly just before.
    ASSERT_EQ(renderer.SetDeinterlacePrefs(DeinterlacePref9_NextBest), S_OK);
    ASSERT_EQ(renderer.GetActualDeinterlaceMode(0, &mode), S_OK);
    EXPECT_EQ(mode, kDeinterlaceYadif);
    // Choosing GUID_NULL differs from choosing nothing: the getter now answers S_OK, and the
    // actual mode is off instead of the default.
    ASSERT_EQ(renderer.SetDeinterlaceMode(0, &GUID_NULL), S_OK);
    ASSERT_EQ(renderer.GetDeinterlaceMode(0, &mode), S_OK);
    EXPECT_EQ(mode, GUID_NULL);
    ASSERT_EQ(renderer.GetActualDeinterlaceMode(0, &mode), S_OK);
    EXPECT_EQ(mode, GUID_NULL);

    const GUID unknown = MakeGuid("{00000000-1111-2222-3333-444444444444}");
    EXPECT_EQ(renderer.SetDeinterlaceMode(0, &unknown), E_INVALIDARG);
    // The mode is valid here, so the stream number 2 is what gets refused. The next call shows
    // that two preferences cannot be combined.
    EXPECT_EQ(renderer.SetDeinterlaceMode(2, &kDeinterlaceBwdif), E_INVALIDARG);
    EXPECT_EQ(renderer.SetDeinterlacePrefs(DeinterlacePref9_BOB | DeinterlacePref9_Weave),
              E_INVALIDARG);

    // Progressive video has nothing to deinterlace.
    ASSERT_EQ(renderer.SetDeinterlaceMode(0, &kDeinterlaceBwdif), S_OK);
    ASSERT_EQ(rig.ConnectVideo(VideoType(kWidth, kHeight)), S_OK);
    ASSERT_EQ(renderer.GetActualDeinterlaceMode(0, &mode), S_OK);
    EXPECT_EQ(mode, GUID_NULL);
}

// Frame i: the top field bright and the bottom one dark, the other way round in odd frames,
// so the fields of neighbouring frames disagree everywhere as in fast motion.
I420Picture Combed(int i) {
    I420Picture picture = I420Picture::Filled(kWidth, kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        // A row is bright when its number and the frame's are both even or both odd. In frame 0
        // rows 0, 2, 4 have 200 and the others 30; in frame 1 it is the reverse. Any picture woven
        // from both fields is therefore striped.
        const bool bright = (y % 2 == 0) == (i % 2 == 0);
        std::fill_n(picture.y.begin() + std::ptrdiff_t(y) * kWidth, kWidth,
                    std::uint8_t(bright ? 200 : 30));
    }
    return picture;
}

TEST(Deinterlacer, TakesTheCombingOutOfMovingPictures) {
    struct Case {
        GUID mode;
        int perFrame;
    };
    // Bwdif gives one picture per field, two per frame, while yadif gives one per frame.
    for (const Case c : {Case{kDeinterlaceBwdif, 2}, Case{kDeinterlaceYadif, 1}}) {
        Deinterlacer deinterlacer;
        ASSERT_TRUE(deinterlacer.Open(c.mode, kWidth, kHeight, true));
        std::vector<DeinterlacedPicture> out;
        const int frames = 4;
        for (int i = 0; i < frames; ++i) {
            const I420Picture picture = Combed(i);
            const std::uint8_t* planes[3] = {picture.y.data(), picture.u.data(), picture.v.data()};
            // The planes are tightly packed, so each pitch equals the row width, and the chroma
            // rows are half as wide.
            const std::int32_t pitches[3] = {kWidth, kWidth / 2, kWidth / 2};
            // A push need not yield its pictures at once, as these filters also look at the
            // following frame. The number of pictures is therefore checked only after the drain.
            ASSERT_TRUE(deinterlacer.Push(planes, pitches, i * kFrame, out));
        }
        // Draining brings out the pictures still waiting for a next frame and closes the
        // deinterlacer.
        deinterlacer.Drain(out);
        EXPECT_FALSE(deinterlacer.IsOpen());
        ASSERT_EQ(out.size(), std::size_t(frames * c.perFrame));
        const I420Picture first = Combed(0);
        // Untouched frame 0 sets the measure: every output must show less than a quarter of its
        // combing.
        const double before = Combing(first.y.data(), kWidth, kWidth, kHeight);
        for (std::size_t k = 0; k < out.size(); ++k) {
            const AVFrame* frame = out[k].frame.get();
            EXPECT_EQ(frame->width, kWidth);
            EXPECT_EQ(frame->height, kHeight);
            ASSERT_TRUE(out[k].start.has_value());
            // Starts are spread evenly over the frame: picture 3 starts at 60 ms with bwdif and at
            // 120 ms with yadif.
            EXPECT_EQ(*out[k].start, REFERENCE_TIME(k) * kFrame / c.perFrame);
            // The row step comes from the frame, since libavutil may pad rows beyond the width.
            EXPECT_LT(Combing(frame->data[0], frame->linesize[0], kWidth, kHeight), before / 4)
                << "picture " << k;
        }
    }
}

TEST(Deinterlacer, RefusesWhatItCannotDo) {
    Deinterlacer deinterlacer;
    EXPECT_FALSE(deinterlacer.Open(GUID_NULL, kWidth, kHeight, true));
    // The mode and the width are fine, so a height of 2 is what gets refused.
    EXPECT_FALSE(deinterlacer.Open(kDeinterlaceBwdif, kWidth, 2, true));
    EXPECT_FALSE(deinterlacer.IsOpen());
}

std::vector<Delivery> CombedFrames(int count) {
    std::vector<Delivery> frames;
    for (int i = 0; i < count; ++i) {
        Delivery frame;
        frame.bytes = Combed(i).Packed();
        // Each frame starts where the previous one stops, so the expected times below have no
        // holes.
        frame.start = i * kFrame;
        frame.stop = (i + 1) * kFrame;
        frames.push_back(std::move(frame));
    }
    return frames;
}

TEST(VideoRendererDeinterlacing, InterlacedVideoIsDeinterlacedWhenAModeIsOn) {
    struct Case {
        const char* name;
        std::uint32_t interlaceFlags;
        std::optional<GUID> mode;
        std::size_t presented;
        bool combed;
    };
    // An empty `mode` means that SetDeinterlaceMode is never called and the default applies,
    // unlike GUID_NULL, which switches deinterlacing off. In the last case a mode is on, but the
    // type is not marked interlaced, so the stripes must survive: the type decides, not the
    // picture content.
    const Case cases[] = {
        {"default mode, one picture per field", 0x05, std::nullopt, 8, false},
        {"yadif, one picture per frame", 0x05, kDeinterlaceYadif, 4, false},
        {"switched off", 0x05, GUID_NULL, 4, true},
        {"progressive", 0, kDeinterlaceBwdif, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoRig rig(false);
        if (c.mode) {
            ASSERT_EQ(rig.renderer->SetDeinterlaceMode(0, &*c.mode), S_OK);
        }
        ASSERT_EQ(rig.ConnectVideo(VideoType(kWidth, kHeight, c.interlaceFlags)), S_OK);
        rig.Run(0);
        Feeder feeder(rig.video->Pin(), CombedFrames(4), true);
        // The pictures are counted only after the end of the stream has been reported, as the
        // deinterlacer may still owe some when the last frame arrives.
        ASSERT_TRUE(rig.events->WaitFor(EC_COMPLETE));
        const std::vector<PresentedPicture> presented = rig.presenter->Presented();
        ASSERT_EQ(presented.size(), c.presented);
        // Four frames last 160 ms: 8 pictures take 20 ms each and 4 take 40 ms.
        const REFERENCE_TIME step = 4 * kFrame / REFERENCE_TIME(c.presented);
        for (std::size_t k = 0; k < presented.size(); ++k) {
            EXPECT_EQ(presented[k].start, REFERENCE_TIME(k) * step);
            // Each picture must also end where the next one starts, so splitting a frame into two
            // pictures splits its duration as well.
            EXPECT_EQ(presented[k].end - presented[k].start, step);
            const double combing = Combing(presented[k].picture.y.data(), kWidth, kWidth, kHeight);
            if (c.combed) {
                // The gap between the two limits, 40 and 100, keeps a half-deinterlaced picture
                // from passing as either result.
                EXPECT_GT(combing, 100);
            } else {
                EXPECT_LT(combing, 40);
            }
        }
    }
}

}  // namespace
}  // namespace velvica::player::graph::testing
