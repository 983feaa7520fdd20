// IUdpMulticast is binary: a host built apart from the filter calls its methods by slot. The
// filter is activated by class identifier from libkestrane.so, and every slot from 3 to 33 is
// called through the vtable by its index from this module, each checked by its effect. Also
// the other interfaces the object answers, and the library's lock count.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "filter/shell/property_pages_interface.h"
#include "platform/com/task_memory.h"
#include "platform/debug/debug_output.h"
#include "platform/media/system_clock.h"
#include "tests/filter/filter_harness.h"
#include "tests/media/fixture_path.h"

namespace velvica::testing {
namespace {

// Calls slot `slot` of the interface at `object` as a plain function: the object pointer
// first, then the arguments, as the platform's calling convention passes them.
template <typename... Args>
HRESULT Slot(void* object, int slot, Args... args) {
    using Method = HRESULT (*)(void*, Args...);
    // An interface pointer leads to the object's first word, which points to the table of methods.
    // Slots 0 to 2 belong to IUnknown, so the interface's own methods begin at 3. The argument
    // types are deduced from the call, hence callers must spell the exact width, as in
    // std::uint32_t{3}; a bare 3 would be passed as an int.
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Method>(table[slot])(object, args...);
}

// Holds a filter and a raw pointer to its control interface. The pointer stays untyped so that
// calls go through Slot by number and not through the method names of the header.
class ControlSlotsTest : public ::testing::Test {
protected:
    // If an assertion fails here, the test body is skipped but TearDown still runs, which is why
    // it checks control_ for null.
    void SetUp() override {
        ASSERT_TRUE(filter_.Ready());
        ASSERT_EQ(filter_.filter->QueryInterface(IID_IUdpMulticast, &control_), S_OK);
    }
    void TearDown() override {
        // Gives back the reference that QueryInterface added in SetUp. The cast is valid because
        // the table behind the pointer begins with the IUnknown methods.
        if (control_ != nullptr)
            static_cast<IUnknown*>(control_)->Release();
    }

    // Runs the filter on the H.264 fixture with a subtitle stream and waits for its tables.
    void RunOnFixture() {
        // A failed assertion leaves only this helper. The wait matters because the tables are
        // filled while the filter runs, and the index checks in the tests rest on them.
        ASSERT_EQ(filter_.RunFile(test::FixturePath("h264_small_dvbsub.ts")), S_OK);
        ASSERT_TRUE(filter_.events->WaitFor(kEventTablesComplete, 20000));
    }

    FilterUnderTest filter_;
    // Owns one reference from SetUp to TearDown.
    void* control_ = nullptr;
};

TEST_F(ControlSlotsTest, NetworkSettingsRoundTripThroughTheirSlots) {
    // Created before the first setter, because the texts compared below must include its message.
    DebugCapture capture;
    std::uint32_t address = 0;
    std::uint16_t port = 0;

    // The four bytes all differ, so a swapped byte order would change the value that is read back.
    EXPECT_EQ(Slot(control_, 4, std::uint32_t{0x0A0B0C0D}), S_OK);  // SetMulticastIp
    EXPECT_EQ(Slot(control_, 3, &address), S_OK);                   // GetMulticastIp
    EXPECT_EQ(address, 0x0A0B0C0Du);
    EXPECT_EQ(Slot(control_, 6, std::uint32_t{0x0100007F}), S_OK);  // SetNicIp
    EXPECT_EQ(Slot(control_, 5, &address), S_OK);                   // GetNicIp
    EXPECT_EQ(address, 0x0100007Fu);
    // No getter is called for the index; its effect is seen in the third of the captured texts.
    EXPECT_EQ(Slot(control_, 7, std::uint32_t{3}), S_OK);     // SetNicIndex
    EXPECT_EQ(Slot(control_, 9, std::uint16_t{5004}), S_OK);  // SetPort
    EXPECT_EQ(Slot(control_, 8, &port), S_OK);                // GetPort
    EXPECT_EQ(port, 5004);
    // The exact list also shows that the getters in between print nothing.
    EXPECT_EQ(capture.Texts(),
              (std::vector<std::string>{"Multicast ip address set. \n", "NIC ip address set. \n",
                                        "NIC index address set. \n", "Port set. \n"}));

    // Null out-arguments are refused.
    EXPECT_EQ(Slot(control_, 3, static_cast<std::uint32_t*>(nullptr)), E_POINTER);
    // A bare nullptr would make the template deduce a type of its own, so the cast supplies the
    // pointer type the method takes.
    EXPECT_EQ(Slot(control_, 8, static_cast<std::uint16_t*>(nullptr)), E_POINTER);
}

TEST_F(ControlSlotsTest, PathsAreKeptUpTo260Bytes) {
    // The two lengths lie on either side of the limit: 260 characters are accepted and 261
    // refused, for both path slots.
    const std::string longest(260, 'a');
    const std::string tooLong(261, 'a');
    EXPECT_EQ(Slot(control_, 16, longest.c_str()), S_OK);  // SetAuxFile
    EXPECT_EQ(Slot(control_, 16, tooLong.c_str()), HRESULT_FROM_WIN32(122));
    EXPECT_EQ(Slot(control_, 16, static_cast<const char*>(nullptr)), E_POINTER);
    // An empty source name fails with a code of its own, different from the one for a name that is
    // too long.
    EXPECT_EQ(Slot(control_, 17, ""), E_FAIL);  // SetSourceFile
    EXPECT_EQ(Slot(control_, 17, tooLong.c_str()), HRESULT_FROM_WIN32(122));
    EXPECT_EQ(Slot(control_, 17, longest.c_str()), S_OK);
}

TEST_F(ControlSlotsTest, TablesAndSelectionThroughTheirSlots) {
    // Before the first Run: nothing found, every index is outside.
    int count = -1;
    // count begins at -1, so the 0 must have been written by the call.
    EXPECT_EQ(Slot(control_, 21, &count), S_OK);  // GetProgramCount
    EXPECT_EQ(count, 0);
    StreamSummary summary;
    EXPECT_EQ(Slot(control_, 20, 0, 0, &summary), E_INVALIDARG);  // GetStreamSummary

    RunOnFixture();
    EXPECT_EQ(Slot(control_, 21, &count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Slot(control_, 22, 0, &count), S_OK);  // GetStreamCount
    // The streams are video at index 0, audio at 1 and subtitles at 2; the calls below address
    // them by these indexes.
    EXPECT_EQ(count, 3);

    EXPECT_EQ(Slot(control_, 20, 0, 0, &summary), S_OK);
    EXPECT_EQ(summary.pid, 0x100);
    // 0x1B is the stream type that MPEG-2 Systems assigns to H.264 video.
    EXPECT_EQ(summary.stream_type, 0x1B);
    EXPECT_EQ(summary.selectable, 1u);
    EXPECT_EQ(Slot(control_, 20, 0, 2, &summary), S_OK);
    EXPECT_EQ(summary.pid, 0x102);
    EXPECT_EQ(summary.subtitling_count, 1);

    SubtitlingEntry subtitling;
    EXPECT_EQ(Slot(control_, 23, 0, 2, 0, &subtitling), S_OK);  // GetSubtitlingEntry
    EXPECT_NE(subtitling.composition_page_id, 0);
    TeletextEntry teletext;
    // The subtitle stream has no teletext entries, so even index 0 lies outside.
    EXPECT_EQ(Slot(control_, 24, 0, 2, 0, &teletext), E_INVALIDARG);  // GetTeletextEntry: none

    VideoInfo video;
    EXPECT_EQ(Slot(control_, 25, 0, 0, &video), S_OK);  // GetVideoInfo
    EXPECT_EQ(video.width, 352);
    EXPECT_EQ(video.height, 288);
    AudioInfo audio;
    EXPECT_EQ(Slot(control_, 26, 0, 1, &audio), S_OK);  // GetAudioInfo
    EXPECT_EQ(audio.channels, 2);

    std::uint16_t number = 0;
    std::uint16_t pmtPid = 0;
    // One call fills two results, the program number and the PID of its PMT.
    EXPECT_EQ(Slot(control_, 27, 0, &number, &pmtPid), S_OK);  // GetProgram
    EXPECT_NE(number, 0);
    EXPECT_EQ(pmtPid, 0x1000);
    std::uint16_t pid = 0;
    std::uint32_t type = 0;
    EXPECT_EQ(Slot(control_, 28, 0, 1, &pid, &type), S_OK);  // GetStreamPid
    EXPECT_EQ(pid, 0x101);
    EXPECT_EQ(type, 0x11u);

    EXPECT_EQ(Slot(control_, 30, &count), S_OK);  // GetServiceCount
    ASSERT_EQ(count, 1);
    // The slot is given no buffer size, so both arrays must be large enough for whatever it
    // writes.
    char provider[100];
    char service[100];
    std::uint16_t serviceId = 0;
    EXPECT_EQ(Slot(control_, 31, 0, provider, service, &serviceId), S_OK);  // GetService
    EXPECT_STREQ(provider, "Velvica");
    EXPECT_NE(std::string(service).find("Velvica"), std::string::npos);
    EXPECT_NE(serviceId, 0);

    // Selection: SetAudioPid and SetVideoPid change nothing; SelectStreams does.
    EXPECT_EQ(Slot(control_, 11, std::uint16_t{0x101}), S_OK);  // SetAudioPid
    EXPECT_EQ(Slot(control_, 13, std::uint16_t{0x100}), S_OK);  // SetVideoPid
    EXPECT_EQ(Slot(control_, 10, &pid), S_OK);                  // GetAudioPid
    EXPECT_EQ(pid, 0);
    EXPECT_EQ(Slot(control_, 12, &pid), S_OK);  // GetVideoPid
    EXPECT_EQ(pid, 0);
    // An unknown PID is still answered with S_OK; that nothing was selected can be seen only by
    // reading the PID back.
    EXPECT_EQ(Slot(control_, 15, std::uint16_t{0x555}), S_OK);  // SetSubtitlePid: no such stream
    EXPECT_EQ(Slot(control_, 14, &pid), S_OK);                  // GetSubtitlePid
    EXPECT_EQ(pid, 0);
    // All the PIDs are passed as 16-bit values and the last argument as 8-bit, matching the
    // method's signature.
    EXPECT_EQ(Slot(control_, 18, std::uint16_t{0x100}, std::uint16_t{0x101}, std::uint16_t{0x102},
                   std::uint8_t{0}),
              S_OK);  // SelectStreams
    EXPECT_EQ(Slot(control_, 12, &pid), S_OK);
    EXPECT_EQ(pid, 0x100);
    EXPECT_EQ(Slot(control_, 10, &pid), S_OK);
    EXPECT_EQ(pid, 0x101);
    EXPECT_EQ(Slot(control_, 14, &pid), S_OK);
    EXPECT_EQ(pid, 0x102);

    // Audio and subtitles were selected above but are not enabled by this mask, so the test
    // separates selecting a stream from delivering it.
    EXPECT_EQ(Slot(control_, 19, std::uint8_t{4}), S_OK);  // EnableOutputs: video only
    // Draining comes before taking, so that an empty output means nothing was delivered and not
    // that it is still on its way.
    ASSERT_TRUE(filter_.WaitUntilDrained(10000));
    EXPECT_FALSE(filter_.TakeAll(KestraneOutput::kVideo).empty());
    EXPECT_TRUE(filter_.TakeAll(KestraneOutput::kAudio).empty());
    EXPECT_TRUE(filter_.TakeAll(KestraneOutput::kSubtitles).empty());

    // The buffer has the full size of a subtitle frame although none is expected, because the slot
    // receives no length.
    std::vector<std::uint8_t> picture(kSubtitleFrameBytes);
    EXPECT_EQ(Slot(control_, 32, picture.data()), kSubtitleFrameNone);  // GetSubtitleFrame
    EXPECT_EQ(Slot(control_, 33, 0), S_OK);                             // SetTimestampMode
}

// Indexes outside the tables must not read outside them, whatever the host passes.
TEST_F(ControlSlotsTest, IndexesOutsideTheTablesAreRefused) {
    // With the tables filled, a refusal comes from the index being out of range and not from there
    // being nothing to index.
    RunOnFixture();
    StreamSummary summary;
    // A marker value; the last check of the test finds it unchanged if no refused call wrote to
    // the result.
    summary.pid = 0x1234;
    SubtitlingEntry subtitling;
    TeletextEntry teletext;
    VideoInfo video;
    AudioInfo audio;
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    std::uint32_t type = 0;
    int count = 0;
    char provider[100];
    char service[100];
    // 1 is the first index past the only program and 3 the first past its streams; the others are
    // below zero, far outside or at the ends of int. The lowest int is written as a subtraction
    // because its magnitude does not fit an int literal.
    for (int bad : {-1, 1, 3, 1000, 0x7FFFFFFF, -0x7FFFFFFF - 1}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Slot(control_, 20, bad, 0, &summary), E_INVALIDARG);
        EXPECT_EQ(Slot(control_, 22, bad, &count), E_INVALIDARG);
        EXPECT_EQ(Slot(control_, 25, bad, 0, &video), E_INVALIDARG);
        EXPECT_EQ(Slot(control_, 26, bad, 0, &audio), E_INVALIDARG);
        EXPECT_EQ(Slot(control_, 27, bad, &a, &b), E_INVALIDARG);
        EXPECT_EQ(Slot(control_, 28, bad, 0, &a, &type), E_INVALIDARG);
        EXPECT_EQ(Slot(control_, 31, bad, provider, service, &a), E_INVALIDARG);
        // A stream index outside program 0's three streams.
        EXPECT_EQ(Slot(control_, 20, 0, bad == 1 ? 3 : bad, &summary), E_INVALIDARG);
        // Index 1 is a valid stream, so in that round 3 is used instead; the other values are
        // outside already.
        EXPECT_EQ(Slot(control_, 25, 0, bad == 1 ? 3 : bad, &video), E_INVALIDARG);
        EXPECT_EQ(Slot(control_, 23, 0, bad == 1 ? 3 : bad, 0, &subtitling), E_INVALIDARG);
        // An entry outside stream 2's one subtitling entry.
        EXPECT_EQ(Slot(control_, 23, 0, 2, bad, &subtitling), E_INVALIDARG);
        // Without any teletext entry on stream 2, each of these indexes is outside.
        EXPECT_EQ(Slot(control_, 24, 0, 2, bad, &teletext), E_INVALIDARG);
    }
    EXPECT_EQ(summary.pid, 0x1234);  // untouched
}

TEST_F(ControlSlotsTest, ScanModeSlotMakesTheFilterScanOnly) {
    EXPECT_EQ(Slot(control_, 29, std::uint8_t{1}), S_OK);  // changes nothing
    EXPECT_EQ(Slot(control_, 29, std::uint8_t{2}), S_OK);  // SetScanMode
    // The temporary string lives until the end of the statement, so the pointer is valid for the
    // whole call.
    EXPECT_EQ(Slot(control_, 17, test::FixturePath("h264_small.ts").c_str()), S_OK);
    // Mode and file are both set before Run, which then starts the filter with them; RunFile is
    // not used, as the file goes in through its slot.
    EXPECT_EQ(filter_.filter->Run(0), S_OK);
    // The service event is the last one in the list below, so once it has arrived the recorded
    // codes are complete.
    ASSERT_TRUE(filter_.events->WaitFor(kEventServiceFound, 10000));
    ASSERT_TRUE(filter_.events->WaitFor(kEventTablesComplete, 20000));
    // No demultiplexing in scan-only mode, whatever is enabled.
    filter_.control->SelectStreams(0x100, 0x101, 0, 0);
    // The value 2 asks for all outputs, the strongest request there is, and still no frame may be
    // queued.
    filter_.control->EnableOutputs(2);
    const std::vector<std::int32_t> codes = filter_.events->Codes();
    EXPECT_EQ(codes, (std::vector<std::int32_t>{kEventScanOnlyStarted, kEventFirstChunkScanned,
                                                kEventTablesComplete, kEventServiceFound}));
    EXPECT_EQ(filter_.Counters().frames_queued[0], 0);
}

TEST(FilterObjectTest, AnswersItsInterfacesAndKeepsTheLibraryLoaded) {
    FilterUnderTest filter;
    ASSERT_TRUE(filter.Ready());
    // RTLD_NOLOAD returns a handle only if the library is already in the process, so this proves
    // that creating the filter loaded it. The handle counts as a use of its own and is closed at
    // the end.
    void* library = ::dlopen(VELVICA_KESTRANE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    const auto canUnloadNow = reinterpret_cast<HRESULT (*)()>(::dlsym(library, "DllCanUnloadNow"));
    ASSERT_NE(canUnloadNow, nullptr);
    // S_FALSE means that the library must stay, as the filter is still alive.
    EXPECT_EQ(canUnloadNow(), S_FALSE);

    for (const IID& iid :
         {IID_IUnknown, IID_IPersist, IID_IMediaFilter, IID_IBaseFilter, IID_IUdpMulticast,
          IID_ISpecifyPropertyPages, IID_IKestraneDiagnostics}) {
        ComPtr<IUnknown> answer;
        EXPECT_EQ(filter.filter->QueryInterface(iid, answer.PutVoid()), S_OK) << GuidToString(iid);
    }
    ComPtr<IUnknown> none;
    // An interface the filter does not offer must be refused; class factories belong to the class
    // object.
    EXPECT_EQ(filter.filter->QueryInterface(IID_IClassFactory, none.PutVoid()), E_NOINTERFACE);

    CLSID clsid{};
    EXPECT_EQ(filter.filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Kestrane);

    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(filter.filter.As(&pages), S_OK);
    EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
    CAUUID list;
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 1u);
    EXPECT_EQ(list.pElems[0], CLSID_KestraneProperties);
    // GetPages allocates the list and the caller owns it, so it is freed with the matching
    // allocator.
    CoTaskMemFree(list.pElems);

    // Each of these four pointers keeps the filter alive, so all must be dropped before the
    // library can report that it may be unloaded. The function pointer stays usable meanwhile,
    // because the handle is closed only afterwards.
    pages = nullptr;
    filter.filter = nullptr;
    filter.control = nullptr;
    filter.diagnostics = nullptr;
    EXPECT_EQ(canUnloadNow(), S_OK);
    ::dlclose(library);
}

TEST(FilterObjectTest, StateChangesAndStreamTime) {
    FilterUnderTest filter;
    ASSERT_TRUE(filter.Ready());
    FILTER_STATE state = State_Running;
    EXPECT_EQ(filter.filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);

    ComPtr<IReferenceClock> clock;
    // Attach does not count the new clock, so its reference is added by hand on the next line.
    clock.Attach(new CSystemClock);
    clock->AddRef();
    EXPECT_EQ(filter.filter->SetSyncSource(clock.Get()), S_OK);
    ComPtr<IReferenceClock> back;
    // The pointer returned must be the very clock that was set, not a copy or a wrapper.
    EXPECT_EQ(filter.filter->GetSyncSource(back.Put()), S_OK);
    EXPECT_EQ(back.Get(), clock.Get());

    // Starts before the run, as the messages checked below are printed while the filter starts.
    DebugCapture capture;
    ASSERT_EQ(filter.RunFile(test::FixturePath("h264_small.ts")), S_OK);
    EXPECT_EQ(filter.filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    EXPECT_TRUE(capture.Contains("Receiver started...\n"));
    EXPECT_TRUE(capture.Contains("Parsing thread started.\n"));
    EXPECT_TRUE(capture.Contains("Demuxing thread thread started.\n"));
    // No port was set in this test, so the message shows 0.
    EXPECT_TRUE(capture.Contains("Port: 0 \n"));

    // A second Run only changes the state.
    capture.Clear();
    EXPECT_EQ(filter.filter->Pause(), S_OK);
    EXPECT_EQ(filter.filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(filter.filter->Run(0), S_OK);
    EXPECT_EQ(filter.filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    // The start messages were cleared above. Their absence now shows that pausing and running
    // again did not start the threads a second time.
    EXPECT_TRUE(capture.Texts().empty());

    EXPECT_EQ(filter.filter->Stop(), S_OK);
    EXPECT_EQ(filter.filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    EXPECT_EQ(filter.filter->SetSyncSource(nullptr), S_OK);
}

// Pairs a mask with the outputs that must deliver at least one frame under it.
struct EnableCase {
    const char* name;
    std::uint8_t mask;
    bool video;
    bool audio;
    bool subtitles;
};

// Without this, the test framework would list a case by the raw bytes of the struct.
void PrintTo(const EnableCase& c, std::ostream* os) {
    *os << c.name;
}

class EnableOutputsTest : public ::testing::TestWithParam<EnableCase> {};

// The same three streams are selected in each case and only the mask changes, so a difference in
// what arrives comes from the mask.
TEST_P(EnableOutputsTest, EnablesTheOutputsOfItsMask) {
    const EnableCase& c = GetParam();
    FilterUnderTest filter;
    ASSERT_TRUE(filter.Ready());
    ASSERT_EQ(filter.RunFile(test::FixturePath("h264_small_dvbsub.ts")), S_OK);
    // Streams are selected after the tables are complete, since a PID not found in them cannot be
    // selected.
    ASSERT_TRUE(filter.events->WaitFor(kEventTablesComplete, 20000));
    ASSERT_EQ(filter.control->SelectStreams(0x100, 0x101, 0x102, 0), S_OK);
    ASSERT_EQ(filter.control->EnableOutputs(c.mask), S_OK);
    ASSERT_TRUE(filter.WaitUntilDrained(10000));
    // Only whether something arrived is compared, not how much; the wait before it makes an empty
    // output final.
    EXPECT_EQ(!filter.TakeAll(KestraneOutput::kVideo).empty(), c.video);
    EXPECT_EQ(!filter.TakeAll(KestraneOutput::kAudio).empty(), c.audio);
    EXPECT_EQ(!filter.TakeAll(KestraneOutput::kSubtitles).empty(), c.subtitles);
}

// 4, 8 and 16 stand for video, audio and subtitles and can be combined: 4 | 8 gives the first two.
// 2 means all three, but only as the whole value: 2 | 4 = 6 enables video alone. With 0 nothing is
// delivered, yet the wait for draining must still succeed.
INSTANTIATE_TEST_SUITE_P(Masks, EnableOutputsTest,
                         ::testing::Values(EnableCase{"All", 2, true, true, true},
                                           EnableCase{"VideoAndAudio", 4 | 8, true, true, false},
                                           EnableCase{"Subtitles", 16, false, false, true},
                                           EnableCase{"NoneButTheGate", 0, false, false, false},
                                           EnableCase{"BitsBesidesTwo", 2 | 4, true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velvica::testing
