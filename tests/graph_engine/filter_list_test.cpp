// The graph's filter list: adding under unique names, enumerating and finding, removing (which
// disconnects, makes the filter leave and drops the graph's reference), and what destroying
// the graph does to the filters still in it.

#include <gtest/gtest.h>

#include "platform/com/com_ptr.h"
#include "player/graph/engine/filter_graph.h"
#include "tests/graph_engine/fake_filters.h"

namespace velvica::player::graph {
namespace {

using fakes::AcceptMajor;
using fakes::FakeSink;
using fakes::FakeSource;
using fakes::TypeOf;

// References held on `object` besides the ones the caller knows of.
template <typename T>
std::uint32_t RefCount(T* object) {
    // Release returns the count left after the extra reference is gone, so the number is the whole
    // count and the object ends as it began. A filter held by one ComPtr and by the graph reads 2.
    // The caller must hold a reference itself, or this Release would destroy the object.
    object->AddRef();
    return object->Release();
}

// With the defaults the pin offers no samples and holds instead of ending its stream, so tests
// about the list itself see no data and no completion.
ComPtr<FakeSource> VideoSource(const char* label, int samples = 0, bool hold = true) {
    return ComPtr<FakeSource>(new FakeSource(
        label, {{"Out", TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_IYUV), samples, hold}}));
}

// The pin checks the major type alone, so the IYUV source connects to it directly, with no decoder
// between them.
ComPtr<FakeSink> VideoSink(const char* label) {
    return ComPtr<FakeSink>(new FakeSink(label, {{"In", AcceptMajor(MEDIATYPE_Video)}}));
}

// Indexes follow the order of adding, starting at 0: the source is 0, the sink 1, and 2 is already
// past the end.
TEST(FilterListTest, AddEnumerateAndFind) {
    ComPtr<CFilterGraph> graph(new CFilterGraph);
    ComPtr<FakeSource> source = VideoSource("source");
    ComPtr<FakeSink> sink = VideoSink("sink");

    EXPECT_EQ(graph->AddFilter(source.Get(), "Source"), S_OK);
    EXPECT_EQ(graph->AddFilter(sink.Get(), "Sink"), S_OK);
    EXPECT_EQ(source->Name(), "Source");
    EXPECT_EQ(RefCount(source.Get()), 2u);  // ours and the graph's

    ComPtr<IBaseFilter> found;
    ASSERT_EQ(graph->EnumFilter(0, found.Put()), S_OK);
    // The cast picks the interface pointer that the graph hands out, so the comparison is between
    // pointers of the same kind.
    EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(source.Get()));
    ASSERT_EQ(graph->EnumFilter(1, found.Put()), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(sink.Get()));
    // Past the end is S_FALSE, which SUCCEEDED also accepts, so a caller must compare with S_OK.
    // The out pointer is cleared too: the sink found just before does not stay in it.
    EXPECT_EQ(graph->EnumFilter(2, found.Put()), S_FALSE);
    EXPECT_EQ(found.Get(), nullptr);
    // A negative index gets the same answer as one past the end, not an argument error.
    EXPECT_EQ(graph->EnumFilter(-1, found.Put()), S_FALSE);

    ASSERT_EQ(graph->FindFilterByName("Sink", found.Put()), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(sink.Get()));
    EXPECT_EQ(graph->FindFilterByName("Nothing", found.Put()), VFW_E_NOT_FOUND);

    // The same filter twice, and no filter.
    EXPECT_EQ(graph->AddFilter(sink.Get(), "Again"), E_INVALIDARG);
    EXPECT_EQ(graph->AddFilter(nullptr, "None"), E_POINTER);
}

// A name already in use does not stop the add. The filter goes in under the name plus a four-digit
// number, and VFW_S_DUPLICATE_NAME, a success code, tells the caller that the name was changed.
// The second "Renderer" becomes "Renderer 0001"; the third finds both names taken and becomes
// "Renderer 0002".
TEST(FilterListTest, NamesInUseGetANumber) {
    ComPtr<CFilterGraph> graph(new CFilterGraph);
    ComPtr<FakeSink> a = VideoSink("a");
    ComPtr<FakeSink> b = VideoSink("b");
    ComPtr<FakeSink> c = VideoSink("c");
    ComPtr<FakeSink> d = VideoSink("d");
    EXPECT_EQ(graph->AddFilter(a.Get(), "Renderer"), S_OK);
    EXPECT_EQ(graph->AddFilter(b.Get(), "Renderer"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(graph->AddFilter(c.Get(), "Renderer"), VFW_S_DUPLICATE_NAME);
    // A null name is allowed and is no duplicate: the graph makes up a name that is not empty and
    // answers plain S_OK.
    EXPECT_EQ(graph->AddFilter(d.Get(), nullptr), S_OK);
    EXPECT_EQ(b->Name(), "Renderer 0001");
    EXPECT_EQ(c->Name(), "Renderer 0002");
    EXPECT_FALSE(d->Name().empty());

    ComPtr<IBaseFilter> found;
    // The lookup goes by the name the graph gave, not the one the caller asked for.
    ASSERT_EQ(graph->FindFilterByName("Renderer 0002", found.Put()), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(c.Get()));
}

// The source stays in the graph, yet its pin has to be freed as well, because a connection has two
// ends and each pin keeps its own.
TEST(FilterListTest, RemoveDisconnectsBothSidesAndLetsTheFilterGo) {
    ComPtr<CFilterGraph> graph(new CFilterGraph);
    ComPtr<FakeSource> source = VideoSource("source");
    ComPtr<FakeSink> sink = VideoSink("sink");
    ASSERT_EQ(graph->AddFilter(source.Get(), "Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink.Get(), "Sink"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(source->Pin(0), sink->Input(0), nullptr), S_OK);

    ASSERT_EQ(graph->RemoveFilter(sink.Get()), S_OK);
    EXPECT_FALSE(fakes::Connected(source->Pin(0)));
    EXPECT_FALSE(fakes::Connected(sink->Input(0)));
    EXPECT_EQ(sink->Name(), "");
    EXPECT_EQ(sink->NotifyEvent(0x1234, 0, 0), E_NOTIMPL);  // no longer in a graph
    // What is left is this test's own reference. A 2 here would mean that the graph or the
    // source's pin still holds the sink.
    EXPECT_EQ(RefCount(sink.Get()), 1u);

    ComPtr<IBaseFilter> first;
    ASSERT_EQ(graph->EnumFilter(0, first.Put()), S_OK);
    EXPECT_EQ(first.Get(), static_cast<IBaseFilter*>(source.Get()));
    // The list closes up after a removal, so index 1, where the sink was, is now past the end.
    EXPECT_EQ(graph->EnumFilter(1, first.Put()), S_FALSE);
    // The sink is still alive through the test's reference, so a second removal can ask for it and
    // be told it is not in the list.
    EXPECT_EQ(graph->RemoveFilter(sink.Get()), VFW_E_NOT_FOUND);
}

TEST(FilterListTest, RemovingWhileRunningStopsTheGraphFirst) {
    ComPtr<CFilterGraph> graph(new CFilterGraph);
    // Two samples and then a hold: the stream never ends by itself, so the stopped states below
    // come from the removal.
    ComPtr<FakeSource> source = VideoSource("source", 2);
    ComPtr<FakeSink> sink = VideoSink("sink");
    ASSERT_EQ(graph->AddFilter(source.Get(), "Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink.Get(), "Sink"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(source->Pin(0), sink->Input(0), nullptr), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);

    ComPtr<FakeSink> late = VideoSink("late");
    // Adding is refused while the graph runs, whereas removing stops the graph and goes ahead.
    EXPECT_EQ(graph->AddFilter(late.Get(), "Late"), VFW_E_NOT_STOPPED);

    ASSERT_EQ(graph->RemoveFilter(source.Get()), S_OK);
    // Starting from the opposite value shows that GetState really writes the result.
    FILTER_STATE state = State_Running;
    EXPECT_EQ(graph->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    EXPECT_TRUE(source->IsStopped());
    // The sink was not removed, but it stops too, since the whole graph is stopped and not just
    // the leaving filter.
    EXPECT_TRUE(sink->IsStopped());
    EXPECT_FALSE(fakes::Connected(sink->Input(0)));
}

// The graph itself is never run here, so its own state says stopped while the filter runs. Removal
// therefore has to stop the filter even when there is no running graph to stop.
TEST(FilterListTest, AFilterRunningOnItsOwnIsStoppedWhenRemoved) {
    ComPtr<CFilterGraph> graph(new CFilterGraph);
    ComPtr<FakeSource> source = VideoSource("source");
    ASSERT_EQ(graph->AddFilter(source.Get(), "Source"), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);  // as the player starts its source alone
    ASSERT_EQ(graph->RemoveFilter(source.Get()), S_OK);
    EXPECT_TRUE(source->IsStopped());
}

// The filters are declared outside the inner block so that they outlive the graph and can be
// inspected afterwards. The graph is still running when its last reference goes at the closing
// brace. A filter holding a counted reference to the graph would keep it alive past that point,
// and the checks below would fail.
TEST(FilterListTest, DestroyingTheGraphStopsItAndRemovesEveryFilter) {
    ComPtr<FakeSource> source = VideoSource("source", 3);
    ComPtr<FakeSink> sink = VideoSink("sink");
    {
        ComPtr<CFilterGraph> graph(new CFilterGraph);
        ASSERT_EQ(graph->AddFilter(source.Get(), "Source"), S_OK);
        ASSERT_EQ(graph->AddFilter(sink.Get(), "Sink"), S_OK);
        ASSERT_EQ(graph->ConnectDirect(source->Pin(0), sink->Input(0), nullptr), S_OK);
        ASSERT_EQ(graph->Run(), S_OK);
    }
    for (fakes::FakeFilter<>* filter : {static_cast<fakes::FakeFilter<>*>(source.Get()),
                                        static_cast<fakes::FakeFilter<>*>(sink.Get())}) {
        SCOPED_TRACE(filter->Label());
        EXPECT_TRUE(filter->IsStopped());
        EXPECT_EQ(filter->Name(), "");
        // The graph's reference and those of the connection are gone, which leaves the one held by
        // the test.
        EXPECT_EQ(RefCount(filter), 1u);
        IReferenceClock* clock = nullptr;
        // The run handed a clock to the filters, so a null clock here shows that it was taken back
        // when the graph went.
        EXPECT_EQ(filter->GetSyncSource(&clock), S_OK);
        EXPECT_EQ(clock, nullptr);
    }
    EXPECT_FALSE(fakes::Connected(source->Pin(0)));
}

TEST(FilterListTest, ConnectDirectAndDisconnect) {
    ComPtr<CFilterGraph> graph(new CFilterGraph);
    ComPtr<FakeSource> source = VideoSource("source");
    ComPtr<FakeSink> sink = VideoSink("sink");
    ASSERT_EQ(graph->AddFilter(source.Get(), "Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink.Get(), "Sink"), S_OK);
    EXPECT_EQ(graph->ConnectDirect(nullptr, sink->Input(0), nullptr), E_POINTER);
    ASSERT_EQ(graph->ConnectDirect(source->Pin(0), sink->Input(0), nullptr), S_OK);
    // No media type was passed to ConnectDirect, so the pins settled on the type the source
    // offers.
    EXPECT_EQ(fakes::ConnectionType(sink->Input(0)).subtype, MEDIASUBTYPE_IYUV);
    // Disconnect works on one pin at a time. After the sink's side is cleared, the source's side
    // still answers S_OK because it had something to undo; repeating it gives S_FALSE, a success
    // code for nothing done.
    EXPECT_EQ(graph->Disconnect(sink->Input(0)), S_OK);
    EXPECT_EQ(graph->Disconnect(source->Pin(0)), S_OK);
    EXPECT_FALSE(fakes::Connected(source->Pin(0)));
    EXPECT_EQ(graph->Disconnect(source->Pin(0)), S_FALSE);
}

}  // namespace
}  // namespace velvica::player::graph
