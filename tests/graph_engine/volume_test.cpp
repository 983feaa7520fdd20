// The graph's volume goes to its audio renderer, in hundredths of a decibel.

#include <gtest/gtest.h>

#include "platform/com/com_ptr.h"
#include "player/graph/engine/filter_graph.h"
#include "tests/graph_engine/fake_filters.h"

namespace velvica::player::graph {
namespace {

// The graph hands volume calls on to an audio renderer among its filters, so with just a video
// renderer both directions answer E_NOTIMPL. The null pointer still gives E_POINTER, so that check
// wins over the absent renderer.
TEST(VolumeTest, WithoutAnAudioRendererThereIsNoVolume) {
    ComPtr<CFilterGraph> graph(new CFilterGraph);
    ComPtr<fakes::FakeVideoRenderer> video(new fakes::FakeVideoRenderer);
    ASSERT_EQ(graph->AddFilter(video.Get(), "Video"), S_OK);
    ComPtr<IBasicAudio> audio;
    ASSERT_EQ(graph.As(&audio), S_OK);  // the graph always answers
    std::int32_t volume = 1;
    EXPECT_EQ(audio->put_Volume(-4500), E_NOTIMPL);
    EXPECT_EQ(audio->get_Volume(&volume), E_NOTIMPL);
    EXPECT_EQ(audio->get_Volume(nullptr), E_POINTER);
}

TEST(VolumeTest, TheAudioRendererGetsIt) {
    ComPtr<CFilterGraph> graph(new CFilterGraph);
    ComPtr<fakes::FakeAudioRenderer> renderer(new fakes::FakeAudioRenderer);
    ASSERT_EQ(graph->AddFilter(renderer.Get(), "Audio"), S_OK);
    ComPtr<IBasicAudio> audio;
    ASSERT_EQ(graph.As(&audio), S_OK);

    struct Case {
        std::int32_t volume;
        HRESULT result;
    };
    // Both ends of the range, -10000 and 0, are accepted, and the values one step outside are
    // refused. -4500 (-45 dB) comes last among the accepted ones, so the reads below also show
    // that a refused value changes nothing.
    for (const Case& c : {Case{-10000, S_OK}, Case{0, S_OK}, Case{-4500, S_OK},
                          Case{-10001, E_INVALIDARG}, Case{1, E_INVALIDARG}}) {
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(audio->put_Volume(c.volume), c.result);
    }
    std::int32_t volume = 0;
    ASSERT_EQ(audio->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, -4500);  // the last one accepted
    // Asking the renderer directly shows that the value reached it and was not just remembered by
    // the graph.
    ASSERT_EQ(renderer->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, -4500);

    ASSERT_EQ(graph->RemoveFilter(renderer.Get()), S_OK);
    // The interface taken earlier still answers, but 0, accepted above, now has no renderer to go
    // to.
    EXPECT_EQ(audio->put_Volume(0), E_NOTIMPL);
}

}  // namespace
}  // namespace velvica::player::graph
