// Rendering a source's stream: the decoder picked by the pin's subtype, the default renderers,
// an intermediate filter in place of a decoder, an explicit sink's free inputs taken in turn
// (so a second video render takes the source's next video pin), and a failed render leaving
// the graph as it found it.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/media/system_clock.h"
#include "player/graph/engine/capture_graph_builder.h"
#include "player/graph/engine/decoder_choice.h"
#include "player/graph/engine/filter_graph.h"
#include "tests/graph_engine/fake_filters.h"

namespace velvica::player::graph {
namespace {

using fakes::AcceptSubtypes;
using fakes::FakeSink;
using fakes::FakeSource;
using fakes::FilterClasses;
using fakes::ScopedClass;
using fakes::TypeOf;

// Subtypes choose decoders; major types choose renderers. An empty choice for IYUV, PCM or ARGB32
// means that the stream can go to a renderer as it is. GUID_NULL has no choice in either table.
TEST(DecoderChoiceTest, DecodersBySubtypeAndRenderersByMajorType) {
    struct Case {
        GUID subtype;
        std::optional<CLSID> decoder;
    };
    const Case cases[] = {
        {MEDIASUBTYPE_MPEG2_VIDEO, CLSID_VideoDecoder},
        {MEDIASUBTYPE_MPEG1Video, CLSID_VideoDecoder},
        {MEDIASUBTYPE_H264, CLSID_VideoDecoder},
        {MEDIASUBTYPE_AVC1, CLSID_VideoDecoder},
        {MEDIASUBTYPE_MPEG1Audio, CLSID_AudioDecoder},
        {MEDIASUBTYPE_MPEG1AudioPayload, CLSID_AudioDecoder},
        {MEDIASUBTYPE_MPEG2_AUDIO, CLSID_AudioDecoder},
        {MEDIASUBTYPE_DOLBY_AC3, CLSID_AudioDecoder},
        {MEDIASUBTYPE_LATM_AAC, CLSID_AacDecoder},
        {MEDIASUBTYPE_IYUV, std::nullopt},
        {MEDIASUBTYPE_PCM, std::nullopt},
        {MEDIASUBTYPE_ARGB32, std::nullopt},
        {GUID_NULL, std::nullopt},
    };
    for (const Case& c : cases) {
        // Names the subtype in a failure, since the cases share the same checks.
        SCOPED_TRACE(GuidToString(c.subtype));
        const std::optional<FilterChoice> choice = DecoderForSubtype(c.subtype);
        // An ASSERT, because past it a choice is present exactly when a decoder is expected, and
        // both are dereferenced below.
        ASSERT_EQ(choice.has_value(), c.decoder.has_value());
        if (choice) {
            EXPECT_EQ(choice->clsid, *c.decoder);
        }
    }
    EXPECT_EQ(DefaultRendererFor(MEDIATYPE_Audio)->clsid, CLSID_AudioRenderer);
    EXPECT_EQ(DefaultRendererFor(MEDIATYPE_Video)->clsid, CLSID_VideoMixingRenderer9);
    EXPECT_FALSE(DefaultRendererFor(GUID_NULL).has_value());
}

// A class factory that cannot create anything.
class FailingFactory final : public ComObject<IClassFactory> {
public:
    // The out pointer is cleared on failure, as COM asks, so a caller never reads a stale object
    // from it.
    HRESULT CreateInstance(IUnknown*, const IID&, void** object) override {
        *object = nullptr;
        return E_OUTOFMEMORY;
    }
    HRESULT LockServer(bool) override { return S_OK; }
};

// The fakes are registered under the class IDs that the decoder and renderer choices return, so a
// filter the builder creates by class ID is one of these.
class RenderStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(videoDecoder_.Ok() && audioDecoder_.Ok() && aacDecoder_.Ok() &&
                    audioRenderer_.Ok() && videoRenderer_.Ok());
        // The builder works on the graph it is given here, so a test that replaces graph_ has to
        // bind it again.
        ASSERT_EQ(builder_->SetFiltergraph(graph_.Get()), S_OK);
    }

    ComPtr<FakeSource> AddSource(std::vector<fakes::SourcePinLayout> pins) {
        ComPtr<FakeSource> source(new FakeSource("source", std::move(pins)));
        // An EXPECT, because the ASSERT macros need a function returning void and this one returns
        // the source.
        EXPECT_EQ(graph_->AddFilter(source.Get(), "Source"), S_OK);
        return source;
    }

    // Leaving out the intermediate filter lets the builder pick a decoder; leaving out the sink
    // makes it use the default renderer for the major type.
    HRESULT Render(const GUID& major, IUnknown* source, IBaseFilter* intermediate = nullptr,
                   IBaseFilter* sink = nullptr) {
        return builder_->RenderStream(nullptr, &major, source, intermediate, sink);
    }

    // The registrations are declared before the graph and the builder, so they are still in place
    // while those two are destroyed.
    ScopedClass<fakes::FakeVideoDecoder> videoDecoder_{CLSID_VideoDecoder};
    ScopedClass<fakes::FakeAudioDecoder> audioDecoder_{CLSID_AudioDecoder};
    ScopedClass<fakes::FakeAacDecoder> aacDecoder_{CLSID_AacDecoder};
    ScopedClass<fakes::FakeAudioRenderer> audioRenderer_{CLSID_AudioRenderer};
    ScopedClass<fakes::FakeVideoRenderer> videoRenderer_{CLSID_VideoMixingRenderer9};
    ComPtr<CFilterGraph> graph_{new CFilterGraph};
    ComPtr<CCaptureGraphBuilder> builder_{new CCaptureGraphBuilder};
};

TEST_F(RenderStreamTest, TheDecoderComesFromThePinsSubtype) {
    struct Case {
        GUID major;
        GUID subtype;
        CLSID decoder;
        CLSID renderer;
    };
    const Case cases[] = {
        {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, CLSID_VideoDecoder, CLSID_VideoMixingRenderer9},
        {MEDIATYPE_Video, MEDIASUBTYPE_H264, CLSID_VideoDecoder, CLSID_VideoMixingRenderer9},
        {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio, CLSID_AudioDecoder, CLSID_AudioRenderer},
        {MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, CLSID_AudioDecoder, CLSID_AudioRenderer},
        {MEDIATYPE_Audio, MEDIASUBTYPE_LATM_AAC, CLSID_AacDecoder, CLSID_AudioRenderer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(GuidToString(c.subtype));
        // A new graph for each case keeps the filters of the last one out of the list compared
        // below.
        graph_ = ComPtr<CFilterGraph>(new CFilterGraph);
        ASSERT_EQ(builder_->SetFiltergraph(graph_.Get()), S_OK);
        // The pin ends after two samples, which the wait for completion needs.
        ComPtr<FakeSource> source = AddSource({{"Out", TypeOf(c.major, c.subtype), 2, false}});

        ASSERT_EQ(Render(c.major, static_cast<IBaseFilter*>(source.Get())), S_OK);
        // The list is in the order of adding: the source from the test, then the decoder and the
        // renderer that the builder put in.
        EXPECT_EQ(FilterClasses(graph_.Get()),
                  (std::vector<CLSID>{fakes::kFakeSourceClsid, c.decoder, c.renderer}));
        // The source's pin still carries the compressed type; the decoder changes it further down.
        EXPECT_EQ(fakes::ConnectionType(source->Pin(0)).subtype, c.subtype);

        // The chain plays to its end.
        ASSERT_EQ(graph_->Run(), S_OK);
        std::int32_t code = 0;
        EXPECT_EQ(graph_->WaitForCompletion(10000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        graph_->Stop();
    }
}

// LATM AAC would normally bring in CLSID_AacDecoder, which is registered here. The filter passed
// by the caller must be used instead, so no second decoder may turn up in the list.
TEST_F(RenderStreamTest, AnIntermediateFilterTakesThePlaceOfTheDecoder) {
    ComPtr<FakeSource> source =
        AddSource({{"Audio", TypeOf(MEDIATYPE_Audio, MEDIASUBTYPE_LATM_AAC), 0, false}});
    ComPtr<fakes::FakeTransform> outside(new fakes::FakeTransform(
        fakes::kFakeTransformClsid, "outside decoder", AcceptSubtypes({MEDIASUBTYPE_LATM_AAC}),
        TypeOf(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)));
    // The caller adds the intermediate filter itself; the builder connects it and adds just the
    // renderer.
    ASSERT_EQ(graph_->AddFilter(outside.Get(), "Monogram"), S_OK);

    ASSERT_EQ(Render(MEDIATYPE_Audio, static_cast<IBaseFilter*>(source.Get()), outside.Get()),
              S_OK);
    EXPECT_EQ(FilterClasses(graph_.Get()),
              (std::vector<CLSID>{fakes::kFakeSourceClsid, fakes::kFakeTransformClsid,
                                  CLSID_AudioRenderer}));
    EXPECT_TRUE(fakes::Connected(outside->GetPin(0)));
    // PCM on the output shows that the second half of the chain is connected too, from the outside
    // filter to the audio renderer.
    EXPECT_EQ(fakes::ConnectionType(outside->GetPin(1)).subtype, MEDIASUBTYPE_PCM);
}

// The same source and sink are passed each time, and the builder moves on by skipping pins that
// are already connected. The first video render joins pin 0 to input 0 through a decoder, and the
// next one joins pin 2 to input 1. Pin 1 is passed over because its major type is audio.
TEST_F(RenderStreamTest, TheSecondVideoRenderTakesTheNextVideoPinIntoTheNextInput) {
    // The source filter's pin layout: video, audio, then subtitle pictures (a video type).
    ComPtr<FakeSource> source =
        AddSource({{"Video", TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), 2, false},
                   {"Audio", TypeOf(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio), 2, false},
                   {"DVB-Subtitles", TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_ARGB32), 2, false}});
    ComPtr<fakes::FakeVideoRenderer> vmr(new fakes::FakeVideoRenderer);
    // An explicit sink is put in the graph by the caller, which is why it comes right after the
    // source in the list checked below.
    ASSERT_EQ(graph_->AddFilter(vmr.Get(), "Video Mixing Renderer 9 (renderless)"), S_OK);
    IUnknown* sourceUnknown = static_cast<IBaseFilter*>(source.Get());

    ASSERT_EQ(Render(MEDIATYPE_Video, sourceUnknown, nullptr, vmr.Get()), S_OK);
    EXPECT_EQ(fakes::ConnectionType(vmr->Input(0)).subtype, MEDIASUBTYPE_IYUV);
    // One render fills one input, leaving the second free for the subtitle pictures.
    EXPECT_FALSE(fakes::Connected(vmr->Input(1)));

    // No sink is given, so the audio goes to the default audio renderer and the video renderer's
    // free input stays free.
    ASSERT_EQ(Render(MEDIATYPE_Audio, sourceUnknown), S_OK);

    // The subtitle pictures need no decoder: straight into the renderer's second input.
    ASSERT_EQ(Render(MEDIATYPE_Video, sourceUnknown, nullptr, vmr.Get()), S_OK);
    EXPECT_EQ(fakes::ConnectionType(vmr->Input(1)).subtype, MEDIASUBTYPE_ARGB32);
    ComPtr<IPin> feeding;
    ASSERT_EQ(vmr->Input(1)->ConnectedTo(feeding.Put()), S_OK);
    // Being fed by pin 2 itself proves both that the audio pin was skipped and that nothing stands
    // between the source and the renderer.
    EXPECT_EQ(feeding.Get(), source->Pin(2));

    // Nothing of that type is left.
    EXPECT_EQ(Render(MEDIATYPE_Video, sourceUnknown, nullptr, vmr.Get()), VFW_E_CANNOT_RENDER);

    // One video decoder and not two: the ARGB32 pin needed none, and the render that found no pin
    // left added nothing.
    EXPECT_EQ(FilterClasses(graph_.Get()),
              (std::vector<CLSID>{fakes::kFakeSourceClsid, CLSID_VideoMixingRenderer9,
                                  CLSID_VideoDecoder, CLSID_AudioDecoder, CLSID_AudioRenderer}));
    ASSERT_EQ(graph_->Run(), S_OK);
    std::int32_t code = 0;
    EXPECT_EQ(graph_->WaitForCompletion(10000, &code), S_OK);
    // Two decoded pictures and two subtitle pictures arrive at this one renderer. The two audio
    // samples go elsewhere.
    EXPECT_EQ(vmr->Samples(), 4);
}

// Three renders fail at different depths: at the last connection, when creating the renderer, and
// when creating the decoder. After each one the filter list must be what it was, and where a pin
// could have been connected it must be free again.
TEST_F(RenderStreamTest, AFailedRenderLeavesTheGraphAsItWas) {
    ComPtr<FakeSource> source =
        AddSource({{"Video", TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), 0, false},
                   {"Audio", TypeOf(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio), 0, false}});
    IUnknown* sourceUnknown = static_cast<IBaseFilter*>(source.Get());
    // A sink that takes subtitle pictures only refuses the decoder's pictures.
    ComPtr<FakeSink> picky(new FakeSink("picky", {{"In", AcceptSubtypes({MEDIASUBTYPE_ARGB32})}}));
    ASSERT_EQ(graph_->AddFilter(picky.Get(), "Picky"), S_OK);
    // Holds the source and the picky sink, the state to come back to after each failure.
    const std::vector<CLSID> before = FilterClasses(graph_.Get());

    // The decoder puts out IYUV and the sink takes ARGB32 alone, so the failure comes after the
    // decoder has joined the graph. Which error code results is left open.
    EXPECT_TRUE(FAILED(Render(MEDIATYPE_Video, sourceUnknown, nullptr, picky.Get())));
    EXPECT_EQ(FilterClasses(graph_.Get()), before);
    EXPECT_FALSE(fakes::Connected(source->Pin(0)));
    EXPECT_FALSE(fakes::Connected(picky->Input(0)));

    // The renderer cannot be made after the decoder was added and connected.
    audioRenderer_.Revoke();
    {
        std::uint32_t cookie = 0;
        // The working class was revoked just before, so the failing factory is the one found under
        // this ID. The AC decoder class is still registered, so the audio chain gets as far as its
        // renderer.
        ASSERT_EQ(CoRegisterClassObject(CLSID_AudioRenderer, new FailingFactory, &cookie), S_OK);
        // The factory's own error reaches the caller instead of a general VFW_E_CANNOT_RENDER.
        EXPECT_EQ(Render(MEDIATYPE_Audio, sourceUnknown), E_OUTOFMEMORY);
        // The failing factory has to go before the working fake is registered under the same ID
        // again further down.
        CoRevokeClassObject(cookie);
    }
    EXPECT_EQ(FilterClasses(graph_.Get()), before);
    // The decoder was already joined to this pin when the renderer failed, so the clean-up has to
    // disconnect it as well as remove the decoder.
    EXPECT_FALSE(fakes::Connected(source->Pin(1)));

    // The decoder cannot be made.
    videoDecoder_.Revoke();
    {
        std::uint32_t cookie = 0;
        ASSERT_EQ(CoRegisterClassObject(CLSID_VideoDecoder, new FailingFactory, &cookie), S_OK);
        // Here the failure comes at the first filter to be created, before anything could be
        // connected.
        EXPECT_EQ(Render(MEDIATYPE_Video, sourceUnknown), E_OUTOFMEMORY);
        CoRevokeClassObject(cookie);
    }
    EXPECT_EQ(FilterClasses(graph_.Get()), before);

    // After all that, the pins still render.
    ScopedClass<fakes::FakeVideoDecoder> videoDecoder(CLSID_VideoDecoder);
    // Puts back the two classes revoked above. They last to the end of the test, which covers the
    // renders below.
    ScopedClass<fakes::FakeAudioRenderer> audioRenderer(CLSID_AudioRenderer);
    // A pin left connected by a failed attempt would be passed over now, and the render would find
    // nothing to take.
    EXPECT_EQ(Render(MEDIATYPE_Video, sourceUnknown), S_OK);
    EXPECT_EQ(Render(MEDIATYPE_Audio, sourceUnknown), S_OK);
}

TEST_F(RenderStreamTest, BadCalls) {
    ComPtr<FakeSource> source =
        AddSource({{"Video", TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_IYUV), 0, false}});
    IUnknown* sourceUnknown = static_cast<IBaseFilter*>(source.Get());
    const GUID category = MakeGuid("{FB6C4281-0353-11D1-905F-0000C0CC16BA}");
    // The source has a matching video pin and the other arguments are in order, so the refusal is
    // about the category.
    EXPECT_EQ(builder_->RenderStream(&category, &MEDIATYPE_Video, sourceUnknown, nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(Render(MEDIATYPE_Video, nullptr), E_POINTER);
    // A real COM object that is neither a filter nor a pin: it passes the null check but has no
    // stream to render, hence E_INVALIDARG and not E_POINTER.
    ComPtr<IReferenceClock> notAFilter(new CSystemClock);
    EXPECT_EQ(Render(MEDIATYPE_Video, notAFilter.Get()), E_INVALIDARG);
    // The source is valid but has no audio pin, the same answer as when the matching pins are used
    // up.
    EXPECT_EQ(Render(MEDIATYPE_Audio, sourceUnknown), VFW_E_CANNOT_RENDER);

    // SetFiltergraph is never called on this builder, so it has no graph to work in and must say
    // so even for good arguments.
    ComPtr<CCaptureGraphBuilder> unbound(new CCaptureGraphBuilder);
    EXPECT_EQ(unbound->RenderStream(nullptr, &MEDIATYPE_Video, sourceUnknown, nullptr, nullptr),
              E_UNEXPECTED);
}

// Given a pin, the builder renders that pin directly. IYUV needs no decoder, so the default video
// renderer is the single filter added.
TEST_F(RenderStreamTest, APinMayBeTheSource) {
    ComPtr<FakeSource> source =
        AddSource({{"Video", TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_IYUV), 0, false}});
    ASSERT_EQ(Render(MEDIATYPE_Video, source->Pin(0)), S_OK);
    EXPECT_EQ(FilterClasses(graph_.Get()),
              (std::vector<CLSID>{fakes::kFakeSourceClsid, CLSID_VideoMixingRenderer9}));
}

}  // namespace
}  // namespace velvica::player::graph
