// What a filter does for and with its pins: finding them, counting their references on the
// filter, and making them active and inactive with the state changes.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/module_lock.h"
#include "tests/platform_media/media_test_filters.h"

namespace velvica::testing {
namespace {

// The smallest useful script: one offered type and one sample, enough to connect and to deliver
// something before the stream ends.
SourceScript H264Source() {
    SourceScript script;
    script.offered = {VideoType(MEDIASUBTYPE_H264)};
    script.samples = 1;
    return script;
}

TEST(FilterCoreTest, PinsAreFoundByIndexAndByName) {
    ComPtr<CTestSource> source(new CTestSource(H264Source()));
    ComPtr<IPin> pin;
    EXPECT_EQ(source->EnumPin(0, pin.Put()), S_OK);
    EXPECT_EQ(pin.Get(), static_cast<IPin*>(&source->Pin()));
    // The source has one pin, so index 1 is already past the end, and a negative index is answered
    // the same way. S_FALSE is a success code, so callers must compare with S_OK. The pointer
    // still holds the pin from the call above, which shows that a miss clears it.
    for (const int index : {1, 2, -1}) {
        EXPECT_EQ(source->EnumPin(index, pin.Put()), S_FALSE) << index;
        EXPECT_FALSE(pin) << index;
    }
    EXPECT_EQ(source->EnumPin(0, nullptr), E_POINTER);

    EXPECT_EQ(source->FindPin("Numbers", pin.Put()), S_OK);
    EXPECT_EQ(pin.Get(), static_cast<IPin*>(&source->Pin()));
    // Names are compared with case, and a miss empties the output as well.
    EXPECT_EQ(source->FindPin("numbers", pin.Put()), VFW_E_NOT_FOUND);
    EXPECT_FALSE(pin);
    EXPECT_EQ(source->FindPin(nullptr, pin.Put()), E_POINTER);
    EXPECT_EQ(source->FindPin("Numbers", nullptr), E_POINTER);
}

TEST(FilterCoreTest, PinsCountTheirReferencesOnTheFilter) {
    // The module lock count serves as a count of live objects. It is compared with its starting
    // value, so the test doesn't depend on it being zero.
    const std::uint32_t before = com::ModuleLockCount();
    ComPtr<CTestSink> sink(new CTestSink({}));
    CRecordingPin& pin = sink->Pin();
    // Pin and filter share one counter: if the filter's AddRef returns 2, the pin's returns 3 and
    // its Release 2 again. The extra reference is then given back on the filter.
    const std::uint32_t held = sink->AddRef();
    EXPECT_EQ(pin.AddRef(), held + 1);
    EXPECT_EQ(pin.Release(), held);
    sink->Release();

    PIN_INFO info;
    // A successful query hands the caller a reference in pFilter, which the caller must release.
    // It is the last one here once sink is cleared, so releasing it destroys the filter and its
    // pins.
    ASSERT_EQ(pin.QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(sink.Get()));
    EXPECT_EQ(info.dir, PINDIR_INPUT);
    EXPECT_STREQ(info.achName, "In");
    // The reference PIN_INFO carries keeps the filter alive after the caller's went.
    sink = nullptr;
    EXPECT_EQ(com::ModuleLockCount(), before + 1);
    info.pFilter->Release();
    EXPECT_EQ(com::ModuleLockCount(), before);
}

TEST(FilterCoreTest, PinsAnswerForTheirInterfaces) {
    Chain chain(H264Source(), {});
    struct Case {
        IPin* pin;
        IID iid;
        bool answers;
    };
    IPin* const output = &chain.source->Pin();
    IPin* const input = &chain.sink->Pin();
    // An output pin has no IMemInputPin, and a pin does not answer for its filter's IBaseFilter
    // although it shares the filter's references.
    const Case cases[] = {
        {output, IID_IUnknown, true},        {output, IID_IPin, true},
        {output, IID_IQualityControl, true}, {output, IID_IMemInputPin, false},
        {output, IID_IBaseFilter, false},    {input, IID_IPin, true},
        {input, IID_IMemInputPin, true},     {input, IID_IQualityControl, true},
    };
    for (const Case& c : cases) {
        // A fresh pointer in each pass releases the previous answer and starts empty, so a refused
        // interface must leave it null.
        ComPtr<IUnknown> answer;
        EXPECT_EQ(c.pin->QueryInterface(c.iid, answer.PutVoid()), c.answers ? S_OK : E_NOINTERFACE)
            << GuidToString(c.iid);
        EXPECT_EQ(static_cast<bool>(answer), c.answers);
    }
    // The identity is the same through every interface.
    ComPtr<IUnknown> fromPin;
    ComPtr<IUnknown> fromMemInput;
    ComPtr<IMemInputPin> memInput;
    ASSERT_EQ(input->QueryInterface(IID_IMemInputPin, memInput.PutVoid()), S_OK);
    ASSERT_EQ(input->QueryInterface(IID_IUnknown, fromPin.PutVoid()), S_OK);
    // COM tells objects apart by their IUnknown pointer, so asking through the second interface
    // must give the very same address.
    ASSERT_EQ(memInput->QueryInterface(IID_IUnknown, fromMemInput.PutVoid()), S_OK);
    EXPECT_EQ(fromPin.Get(), fromMemInput.Get());

    // Starts with the opposite value, so the check fails if the call succeeds without writing.
    PIN_DIRECTION direction = PINDIR_INPUT;
    EXPECT_EQ(output->QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, PINDIR_OUTPUT);
    EXPECT_EQ(chain.source->Pin().Notify(nullptr, Quality{}), E_NOTIMPL);
}

TEST(FilterCoreTest, StateChangesReachConnectedPinsAroundTheStateChange) {
    Chain chain(H264Source(), {});
    CRecordingPin& pin = chain.sink->Pin();
    // Unconnected pins are not made active.
    ASSERT_EQ(chain.sink->Pause(), S_OK);
    EXPECT_FALSE(pin.stateAtActive.has_value());
    // Puts the sink back to Stopped, so that the connected run below activates its pin from there.
    chain.sink->Stop();

    ASSERT_EQ(chain.Connect(), S_OK);
    // Run is called straight from Stopped, without Pause, and must still activate the pin first.
    // The start time of 5'000 has to reach the pin unchanged.
    ASSERT_EQ(chain.sink->Run(5'000), S_OK);
    // Active comes before the state leaves Stopped, Inactive before it returns to it.
    EXPECT_EQ(pin.stateAtActive, State_Stopped);
    EXPECT_EQ(pin.runStart, 5'000);
    EXPECT_EQ(chain.sink->State(), State_Running);
    // Cleared so that the value read below can come only from this stop.
    pin.stateAtInactive.reset();
    ASSERT_EQ(chain.sink->Stop(), S_OK);
    EXPECT_EQ(pin.stateAtInactive, State_Running);
    EXPECT_EQ(chain.sink->State(), State_Stopped);

    // Stopping a stopped filter leaves the pins alone.
    pin.stateAtInactive.reset();
    ASSERT_EQ(chain.sink->Stop(), S_OK);
    EXPECT_FALSE(pin.stateAtInactive.has_value());
}

TEST(FilterCoreTest, SamplesAreRefusedWhileStoppedOrFlushing) {
    Chain chain(H264Source(), {});
    ASSERT_EQ(chain.Connect(), S_OK);
    CRecordingPin& pin = chain.sink->Pin();
    ComPtr<IMediaSample> sample;
    IMemAllocator* allocator = pin.ConnectionAllocator();
    // The order matters: the sink must have left Stopped to accept samples, and an allocator hands
    // out buffers only once it is committed.
    ASSERT_EQ(chain.sink->Pause(), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ASSERT_EQ(allocator->GetBuffer(sample.Put(), 0), S_OK);
    std::uint8_t* data = nullptr;
    ASSERT_EQ(sample->GetPointer(&data), S_OK);
    // Gives the first four bytes a defined content before the sample is delivered.
    std::memset(data, 0, 4);

    EXPECT_EQ(pin.Receive(sample.Get()), S_OK);
    EXPECT_EQ(pin.BeginFlush(), S_OK);
    EXPECT_TRUE(pin.IsFlushing());
    // A flush refuses the sample with S_FALSE, a success code, whereas a stopped filter returns an
    // error.
    EXPECT_EQ(pin.Receive(sample.Get()), S_FALSE);
    EXPECT_EQ(pin.EndFlush(), S_OK);
    EXPECT_EQ(pin.Receive(sample.Get()), S_OK);
    EXPECT_EQ(pin.ReceiveCanBlock(), S_OK);
    chain.sink->Stop();
    EXPECT_EQ(pin.Receive(sample.Get()), VFW_E_WRONG_STATE);
    // Of the four deliveries, the one before the flush and the one after it were accepted; the
    // refused ones must not be recorded.
    EXPECT_EQ(pin.ReceivedSamples().size(), 2u);
}

TEST(FilterCoreTest, ADisconnectedChainLeavesNothingBehind) {
    // Taken before the chain exists, since connecting and running create further objects. The
    // inner scope destroys the chain before the count is compared.
    const std::uint32_t before = com::ModuleLockCount();
    {
        Chain chain(H264Source(), {});
        ASSERT_EQ(chain.Connect(), S_OK);
        ASSERT_EQ(chain.Run(), S_OK);
        // Waiting for the end of the stream makes sure that data has flowed through before the
        // teardown.
        ASSERT_TRUE(chain.sink->Pin().WaitForEndOfStream(5000));
    }
    // Filters, pins, the allocator and its samples are all gone.
    EXPECT_EQ(com::ModuleLockCount(), before);
}

}  // namespace
}  // namespace velvica::testing
