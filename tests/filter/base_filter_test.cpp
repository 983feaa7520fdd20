// The media layer's filter base on its own: states, stream time from a reference clock, and
// graph events through the sink of the graph the filter joined.

#include <gtest/gtest.h>

#include "platform/media/base_filter.h"
#include "platform/media/system_clock.h"
#include "tests/filter/filter_harness.h"

namespace velvica::testing {
namespace {

constexpr CLSID kTestFilter = MakeGuid("{0D3E5A71-6C2B-4F18-9E47-2A5B8C9D0E11}");

// The private destructor leaves release through the reference count as the way to destroy the
// filter, so tests create it on the heap with Make. The using declaration makes StreamTime
// callable from the tests.
class CTestFilter final : public CBaseFilter<> {
public:
    CTestFilter() : CBaseFilter(kTestFilter) {}
    using CBaseFilter::StreamTime;

private:
    ~CTestFilter() override = default;
};

// A clock that reads what the test sets.
class CManualClock final : public ComObject<IReferenceClock> {
public:
    HRESULT GetTime(REFERENCE_TIME* time) override {
        if (time == nullptr)
            return E_POINTER;
        *time = now;
        return S_OK;
    }
    // In units of 100 nanoseconds, so 10'000'000 is one second. The tests write to it directly.
    REFERENCE_TIME now = 0;

private:
    ~CManualClock() override = default;
};

// Attach takes over the raw pointer without counting it, so the reference that the ComPtr later
// releases is added by hand.
template <typename T>
ComPtr<T> Make() {
    ComPtr<T> object;
    object.Attach(new T);
    object->AddRef();
    return object;
}

TEST(BaseFilterTest, RunFromStoppedPassesThroughPausedAndKeepsItsStartTime) {
    ComPtr<CTestFilter> filter = Make<CTestFilter>();
    ComPtr<CManualClock> clock = Make<CManualClock>();
    REFERENCE_TIME time = 0;
    EXPECT_EQ(filter->StreamTime(time), VFW_E_NO_CLOCK);

    EXPECT_EQ(filter->SetSyncSource(clock.Get()), S_OK);
    clock->now = 50'000'000;
    // Run is called straight from the stopped state with a start time of 4 s. The clock reads 5 s,
    // so stream time is 50'000'000 - 40'000'000 = 10'000'000, one second.
    EXPECT_EQ(filter->Run(40'000'000), S_OK);
    EXPECT_EQ(filter->State(), State_Running);
    ASSERT_EQ(filter->StreamTime(time), S_OK);
    EXPECT_EQ(time, 10'000'000);
    // Only the clock moves here; the start time stays at 40'000'000, which gives 30'000'000.
    clock->now = 70'000'000;
    ASSERT_EQ(filter->StreamTime(time), S_OK);
    EXPECT_EQ(time, 30'000'000);

    EXPECT_EQ(filter->Pause(), S_OK);
    EXPECT_EQ(filter->State(), State_Paused);
    EXPECT_EQ(filter->Stop(), S_OK);
    // Starts with a value other than the expected one, so that a GetState that writes nothing is
    // caught.
    FILTER_STATE state = State_Running;
    EXPECT_EQ(filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    EXPECT_EQ(filter->GetState(0, nullptr), E_POINTER);
    // Taking the clock away brings back the error from before it was set.
    EXPECT_EQ(filter->SetSyncSource(nullptr), S_OK);
    EXPECT_EQ(filter->StreamTime(time), VFW_E_NO_CLOCK);
}

TEST(BaseFilterTest, SystemClockNeverRunsBackwards) {
    ComPtr<CSystemClock> clock = Make<CSystemClock>();
    REFERENCE_TIME first = 0;
    REFERENCE_TIME second = 0;
    ASSERT_EQ(clock->GetTime(&first), S_OK);
    ASSERT_EQ(clock->GetTime(&second), S_OK);
    // Equal readings are allowed, as two calls may fall within one tick of the clock.
    EXPECT_GE(second, first);
    EXPECT_EQ(clock->GetTime(nullptr), E_POINTER);
}

TEST(BaseFilterTest, EventsReachTheGraphItJoinedAndNoneAfterItLeft) {
    ComPtr<CTestFilter> filter = Make<CTestFilter>();
    // The filter has not joined a graph, so there is no sink to take the event.
    EXPECT_EQ(filter->NotifyEvent(1, 2, 3), E_NOTIMPL);
    ComPtr<EventRecorder> graph = Make<EventRecorder>();
    EXPECT_EQ(filter->JoinFilterGraph(graph.Get(), "source"), S_OK);
    EXPECT_EQ(filter->Name(), "source");
    EXPECT_EQ(filter->NotifyEvent(800000, 4, 5), S_OK);
    EXPECT_EQ(filter->JoinFilterGraph(nullptr, nullptr), S_OK);
    EXPECT_EQ(filter->NotifyEvent(800001, 0, 0), E_NOTIMPL);
    // The recorder holds just the event sent while the filter was joined: neither the one before
    // joining nor 800001 after leaving.
    EXPECT_EQ(graph->Events(), (std::vector<GraphEvent>{{800000, 4, 5}}));

    // A graph without an event sink: the filter joins, events go nowhere.
    ComPtr<CSystemClock> notAGraph = Make<CSystemClock>();
    EXPECT_EQ(filter->JoinFilterGraph(notAGraph.Get(), "x"), S_OK);
    EXPECT_EQ(filter->NotifyEvent(1, 0, 0), E_NOTIMPL);
}

TEST(BaseFilterTest, AnswersForTheInterfacesIBaseFilterExtends) {
    ComPtr<CTestFilter> filter = Make<CTestFilter>();
    for (const IID& iid : {IID_IUnknown, IID_IPersist, IID_IMediaFilter, IID_IBaseFilter}) {
        // Declared inside the loop so that each answer's reference is released before the next
        // query.
        ComPtr<IUnknown> answer;
        EXPECT_EQ(filter->QueryInterface(iid, answer.PutVoid()), S_OK);
    }
    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, kTestFilter);
}

}  // namespace
}  // namespace velvica::testing
