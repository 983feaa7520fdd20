// The player's source filter in the graph: started on its own on a file, its "tables
// complete" event comes through the graph's queue; then stopped, given its streams and its
// video pin rendered through the video decoder into the renderer, and the graph run.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "filter/input/graph_events.h"
#include "filter/shell/push_source_udp.h"
#include "platform/com/com_ptr.h"
#include "platform/media/format_blocks.h"
#include "platform/window/message_queue.h"
#include "player/graph/engine/capture_graph_builder.h"
#include "player/graph/engine/filter_graph.h"
#include "tests/graph_engine/fake_filters.h"
#include "tests/media/fixture_path.h"

namespace velvica::player::graph {
namespace {

// Takes events until `code` comes (true) or none comes for `timeoutMs`.
bool WaitForEvent(IMediaEventEx* events, std::int32_t code, std::uint32_t timeoutMs) {
    std::int32_t got = 0;
    std::intptr_t param1 = 0;
    std::intptr_t param2 = 0;
    while (events->GetEvent(&got, &param1, &param2, timeoutMs) == S_OK) {
        events->FreeEventParams(got, param1, param2);
        if (got == code)
            return true;
    }
    return false;
}

TEST(SourceFilterRenderTest, VideoPinRendersThroughTheDecoderIntoTheRenderer) {
    fakes::ScopedClass<fakes::FakeVideoDecoder> decoder(CLSID_VideoDecoder);
    ASSERT_TRUE(decoder.Ok());
    ComPtr<CFilterGraph> graph(new CFilterGraph);
    MessageQueue window;
    ASSERT_EQ(graph->SetNotifyWindow(&window, WM_APP + 1, 0), S_OK);

    ComPtr<CPushSourceUdp> source(new CPushSourceUdp);
    ASSERT_EQ(graph->AddFilter(source.Get(), "UDP MPEG-TS Multicast Receiver"), S_OK);
    ComPtr<fakes::FakeVideoRenderer> renderer(new fakes::FakeVideoRenderer);
    ASSERT_EQ(graph->AddFilter(renderer.Get(), "Video Mixing Renderer 9 (renderless)"), S_OK);

    ASSERT_EQ(source->SetSourceFile(test::FixturePath("mpeg2_sd_4x3.ts").c_str()), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
    ASSERT_TRUE(WaitForEvent(graph.Get(), kEventTablesComplete, 10000));
    EXPECT_GE(window.Size(), 1u);

    ASSERT_EQ(source->Stop(), S_OK);
    ASSERT_EQ(source->SelectStreams(0x100, 0x101, 0, 0), S_OK);
    ComPtr<CCaptureGraphBuilder> builder(new CCaptureGraphBuilder);
    ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
    ASSERT_EQ(
        builder->RenderStream(nullptr, &MEDIATYPE_Video, static_cast<IBaseFilter*>(source.Get()),
                              nullptr, renderer.Get()),
        S_OK);

    ComPtr<IPin> video;
    ASSERT_EQ(source->FindPin("Video", video.Put()), S_OK);
    const CMediaType connected = fakes::ConnectionType(video.Get());
    EXPECT_EQ(connected.majortype, MEDIATYPE_Video);
    EXPECT_EQ(connected.subtype, MEDIASUBTYPE_MPEG2_VIDEO);
    EXPECT_EQ(connected.formattype, FORMAT_MPEG2Video);
    ASSERT_NE(connected.FormatAs<VIDEOINFOHEADER2>(), nullptr);
    EXPECT_EQ(connected.FormatAs<VIDEOINFOHEADER2>()->bmiHeader.biWidth, 720);
    EXPECT_EQ(fakes::ConnectionType(renderer->Input(0)).subtype, MEDIASUBTYPE_IYUV);
    EXPECT_EQ(fakes::FilterClasses(graph.Get()),
              (std::vector<CLSID>{CLSID_Kestrane, CLSID_VideoMixingRenderer9, CLSID_VideoDecoder}));

    // Pictures flow once the outputs are enabled and the graph runs.
    ASSERT_EQ(source->EnableOutputs(4), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    for (int i = 0; i < 1000 && renderer->Samples() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(renderer->Samples(), 0);
    EXPECT_EQ(graph->Stop(), S_OK);
    graph->SetNotifyWindow(nullptr, 0, 0);
}

}  // namespace
}  // namespace velvica::player::graph
