// The output pins at connection time: the media types they build and offer, byte for byte,
// the types they accept, buffer negotiation with their debug texts, and a whole run of video
// and audio into a sink with the graph events the first samples post.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "filter/input/graph_events.h"
#include "filter/shell/output_media_types.h"
#include "filter/shell/push_source_udp.h"
#include "platform/debug/debug_output.h"
#include "platform/media/base_filter.h"
#include "platform/media/format_blocks.h"
#include "platform/media/input_pin.h"
#include "platform/media/media_guids.h"
#include "tests/filter/filter_harness.h"
#include "tests/media/fixture_path.h"

namespace velvica::testing {
namespace {

// Checks the push source's output pins from two sides. The first group of tests calls the media
// type builders directly and reads single fields out of the raw format block by byte offset, so a
// shifted or resized field shows up as a wrong number. The second group loads a fixture stream
// into a real filter, waits for its tables, stops it, selects streams by pid and connects pins to
// a sink that takes any type. What a connection settles on is then read back from the sink's
// allocator, the debug output and the recorded graph events.
std::uint32_t U32(const CMediaType& type, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, type.Format() + offset, sizeof value);
    return value;
}
// Reads the same four bytes as U32 and only changes the sign. A picture height stored as
// 0xFFFFFDC0 comes back as -576.
std::int32_t I32(const CMediaType& type, std::size_t offset) {
    return static_cast<std::int32_t>(U32(type, offset));
}
// The copy through memcpy works at any offset, aligned or not. Nothing here checks the length, so
// offset plus two bytes must lie inside the format block.
std::uint16_t U16(const CMediaType& type, std::size_t offset) {
    std::uint16_t value = 0;
    std::memcpy(&value, type.Format() + offset, sizeof value);
    return value;
}
std::int64_t I64(const CMediaType& type, std::size_t offset) {
    std::int64_t value = 0;
    std::memcpy(&value, type.Format() + offset, sizeof value);
    return value;
}

// Byte offsets in VIDEOINFOHEADER2 (and so in MPEG2VIDEOINFO).
constexpr std::size_t kAvgTimePerFrame = 40, kInterlaceFlags = 48, kAspectX = 56, kAspectY = 60,
                      kBiSize = 72, kBiWidth = 76, kBiHeight = 80, kBiPlanes = 84, kBiBitCount = 86,
                      kBiCompression = 88, kBiSizeImage = 92, kSequenceHeaderBytes = 116,
                      kProfile = 120, kLevel = 124;

// A 16:9 picture of 720 x 576 with every field set that the video tests rely on. Tests that need
// another stream change single fields of the copy they get, so a new default here alters the
// expected numbers in several of them.
demux::StreamInfo VideoStream(std::uint16_t type) {
    demux::StreamInfo s;
    s.stream_type = type;
    s.width = 720;
    s.height = 576;
    s.aspect_x = 16;
    s.aspect_y = 9;
    // The duration of one field as a fraction, in units of 100 ns. A frame is two fields: 2 x
    // 200000 / 1 = 400000, or 40 ms, which is 25 frames/s.
    s.field_duration_num = 200000;
    s.field_duration_den = 1;
    s.scan_type = 2;
    s.profile = 4;  // Main
    s.level = 8;    // Main
    return s;
}

TEST(OutputMediaTypesTest, Mpeg2VideoFieldByField) {
    // Both stream types must give the same result, so 0x01 is also offered with the MPEG-2 subtype
    // and the MPEG-2 format block.
    for (std::uint16_t streamType : {std::uint16_t{0x02}, std::uint16_t{0x01}}) {
        SCOPED_TRACE(streamType);
        const demux::StreamInfo s = VideoStream(streamType);
        const CMediaType type = BuildVideoMediaType(&s);
        EXPECT_EQ(type.majortype, MEDIATYPE_Video);
        EXPECT_EQ(type.subtype, MEDIASUBTYPE_MPEG2_VIDEO);
        EXPECT_EQ(type.formattype, FORMAT_MPEG2Video);
        EXPECT_FALSE(type.bFixedSizeSamples);
        EXPECT_FALSE(type.bTemporalCompression);
        EXPECT_EQ(type.lSampleSize, 0u);
        // An ASSERT, because the reads below would run past the end of a shorter block.
        // MPEG2VIDEOINFO is 136 bytes with its one-element sequence header array, even though the
        // header length at offset 116 is zero.
        ASSERT_EQ(type.FormatSize(), 136u);
        EXPECT_EQ(I64(type, kAvgTimePerFrame), 400000);
        // Scan type 2 gives 0xA5 and scan type 3, in the next test, gives 0xA1. They differ only
        // in bit 0x04, which tells the renderer that field 1 comes first.
        EXPECT_EQ(U32(type, kInterlaceFlags), 0xA5u);
        EXPECT_EQ(U32(type, kAspectX), 16u);
        EXPECT_EQ(U32(type, kAspectY), 9u);
        EXPECT_EQ(U32(type, kBiSize), 40u);
        EXPECT_EQ(I32(type, kBiWidth), 720);
        EXPECT_EQ(I32(type, kBiHeight), 576);
        EXPECT_EQ(U32(type, kBiCompression), MakeFourCc("MPG2"));
        EXPECT_EQ(U32(type, kSequenceHeaderBytes), 0u);
        EXPECT_EQ(U32(type, kProfile), 2u);  // 6 - 4
        EXPECT_EQ(U32(type, kLevel), 2u);
        EXPECT_EQ(U32(type, 0), 0u);  // rcSource left empty
    }
}

// Each case starts from the same stream and replaces only level and scan type. Level codes run
// against the result: 10 gives 1, 8 in the test above gives 2, and 6 gives 3. Scan types 0 and 1
// both leave the interlace flags at zero.
TEST(OutputMediaTypesTest, ProfileLevelAndInterlaceMaps) {
    struct Case {
        std::int32_t level;
        std::uint16_t scan;
        std::uint32_t wantLevel;
        std::uint32_t wantFlags;
    };
    for (const Case& c : {Case{6, 3, 3, 0xA1}, Case{10, 1, 1, 0}, Case{4, 0, 2, 0}}) {
        demux::StreamInfo s = VideoStream(0x02);
        s.level = c.level;
        s.scan_type = c.scan;
        const CMediaType type = BuildVideoMediaType(&s);
        EXPECT_EQ(U32(type, kLevel), c.wantLevel);
        EXPECT_EQ(U32(type, kInterlaceFlags), c.wantFlags);
    }
}

TEST(OutputMediaTypesTest, H264FieldByField) {
    demux::StreamInfo s = VideoStream(0x1B);
    s.width = 1920;
    s.height = 1080;
    s.aspect_x = 1;
    s.aspect_y = 1;
    s.scan_type = 1;
    s.field_duration_num = 500500;
    s.field_duration_den = 3;
    const CMediaType type = BuildVideoMediaType(&s);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_H264);
    // Compares against the written-out GUID, so a wrong constant cannot agree with itself. Its
    // first part, 0x34363248, is stored low byte first as 48 32 36 34, the letters "H264". The
    // compression code checked further down is in lower case instead.
    EXPECT_EQ(type.subtype, MakeGuid("{34363248-0000-0010-8000-00AA00389B71}"));
    EXPECT_EQ(type.formattype, FORMAT_VideoInfo2);
    // The MPEG-2 type above has this flag cleared.
    EXPECT_TRUE(type.bTemporalCompression);
    // A bare VIDEOINFOHEADER2: 72 bytes followed by the 40-byte bitmap header, with no parameter
    // sets behind it.
    ASSERT_EQ(type.FormatSize(), 112u);
    // Integer division drops the rest: 1001000 / 3 is 333666.67.
    EXPECT_EQ(I64(type, kAvgTimePerFrame), 333666);  // 2 x 500500 / 3
    EXPECT_EQ(U32(type, kInterlaceFlags), 0u);
    EXPECT_EQ(U32(type, kAspectX), 1u);
    EXPECT_EQ(I32(type, kBiWidth), 1920);
    EXPECT_EQ(I32(type, kBiHeight), 1080);
    EXPECT_EQ(U32(type, kBiCompression), MakeFourCc("h264"));
}

TEST(OutputMediaTypesTest, OtherOrMissingVideoKeepsOnlyTheMajorType) {
    const demux::StreamInfo other = VideoStream(0x10);
    // The cast gives both list elements one type. With a bare nullptr the compiler could not
    // deduce the list's element type.
    for (const demux::StreamInfo* s : {&other, static_cast<const demux::StreamInfo*>(nullptr)}) {
        const CMediaType type = BuildVideoMediaType(s);
        EXPECT_EQ(type.majortype, MEDIATYPE_Video);
        EXPECT_EQ(type.subtype, GUID_NULL);
        EXPECT_EQ(type.FormatSize(), 0u);
        // The builder reports a stream it cannot describe through a null subtype rather than an
        // error, and this check is what turns that into a refusal.
        EXPECT_FALSE(IsAcceptedVideoType(type));
    }
}

// The first three values after the name go in, the last three are what the built type must
// contain: its subtype, the format tag at offset 0 and the layer code at offset 18.
struct AudioCase {
    const char* name;
    std::uint16_t streamType;
    std::uint16_t layer;
    GUID subtype;
    std::uint16_t tag;
    // The layer as a single bit, 1 << (layer - 1): layers 1, 2 and 3 give 1, 2 and 4. It is 0 for
    // the formats that have no layer.
    std::uint16_t headLayer;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AudioCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const AudioCase& c, std::ostream* os) {
    *os << c.name;
}

class AudioMediaTypeTest : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AudioMediaTypeTest, FieldByField) {
    const AudioCase& c = GetParam();
    demux::StreamInfo s;
    s.stream_type = c.streamType;
    s.layer = c.layer;
    s.channels = 2;
    s.sample_rate = 48000;
    s.audio_bit_rate = 192;
    const CMediaType type = BuildAudioMediaType(&s);
    EXPECT_EQ(type.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(type.subtype, c.subtype);
    EXPECT_EQ(type.formattype, FORMAT_WaveFormatEx);
    EXPECT_FALSE(type.bFixedSizeSamples);
    EXPECT_FALSE(type.bTemporalCompression);
    EXPECT_EQ(type.lSampleSize, 1u);
    // The length is the same for every case, AC-3 and AAC included: 18 bytes of WAVEFORMATEX and
    // 40 more behind them.
    ASSERT_EQ(type.FormatSize(), 58u);
    EXPECT_EQ(U16(type, 0), c.tag);
    EXPECT_EQ(U16(type, 2), 2);
    EXPECT_EQ(U32(type, 4), 48000u);
    // The stream gives kbit/s and the format wants bytes per second: 192 x 1000 / 8 = 24000.
    EXPECT_EQ(U32(type, 8), 24000u);  // 192 kbit/s
    EXPECT_EQ(U16(type, 12), 0);      // nBlockAlign
    EXPECT_EQ(U16(type, 14), 0);      // wBitsPerSample
    EXPECT_EQ(U16(type, 16), 0);      // cbSize
    EXPECT_EQ(U16(type, 18), c.headLayer);
    // The 38 bytes after the layer code must all be zero, so leftover memory or a stray field in
    // the tail fails the test.
    for (std::size_t i = 20; i < 58; ++i)
        EXPECT_EQ(type.Format()[i], 0) << "byte " << i;
    EXPECT_TRUE(IsAcceptedAudioType(type));
}

// The name of each case becomes part of the test name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Types, AudioMediaTypeTest,
    ::testing::Values(AudioCase{"Mpeg1Layer2", 0x03, 2, MEDIASUBTYPE_MPEG1AudioPayload, 0x50, 2},
                      AudioCase{"Mpeg1Layer1", 0x03, 1, MEDIASUBTYPE_MPEG1AudioPayload, 0x50, 1},
                      AudioCase{"Mpeg2Layer3", 0x04, 3, MEDIASUBTYPE_MPEG2_AUDIO, 0x50, 4},
                      AudioCase{"Ac3", 0x81, 0, MEDIASUBTYPE_DOLBY_AC3, 0, 0},
                      AudioCase{"LatmAac", 0x11, 0, MEDIASUBTYPE_LATM_AAC, 0, 0}),
    [](const ::testing::TestParamInfo<AudioCase>& info) { return std::string(info.param.name); });

// The builder takes no stream, so these values are fixed. Only the aspect ratio is changed
// afterwards, in place, by SetPictureAspect.
TEST(OutputMediaTypesTest, SubtitleTypeFieldByField) {
    CMediaType type = BuildSubtitleMediaType();
    EXPECT_EQ(type.majortype, MEDIATYPE_Video);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_ARGB32);
    EXPECT_TRUE(type.bFixedSizeSamples);
    EXPECT_EQ(type.formattype, FORMAT_VideoInfo2);
    ASSERT_EQ(type.FormatSize(), 112u);
    // The source rectangle at offset 0 and the target at 16 must be equal. They cut a 720-pixel
    // picture out of the middle of the 768-pixel bitmap: (768 - 720) / 2 = 24 on the left, and 24
    // + 720 = 744 on the right.
    for (std::size_t rect : {0u, 16u}) {
        EXPECT_EQ(I32(type, rect), 24);
        EXPECT_EQ(I32(type, rect + 4), 0);
        EXPECT_EQ(I32(type, rect + 8), 744);
        EXPECT_EQ(I32(type, rect + 12), -576);
    }
    // 200 ms in units of 100 ns.
    EXPECT_EQ(I64(type, kAvgTimePerFrame), 2000000);
    EXPECT_EQ(U32(type, kAspectX), 4u);
    EXPECT_EQ(U32(type, kAspectY), 3u);
    EXPECT_EQ(I32(type, kBiWidth), 768);
    // A negative height marks a bitmap whose rows run from top to bottom.
    EXPECT_EQ(I32(type, kBiHeight), -576);
    EXPECT_EQ(U16(type, kBiPlanes), 1);
    EXPECT_EQ(U16(type, kBiBitCount), 32);
    EXPECT_EQ(U32(type, kBiCompression), 0u);
    // 768 x 576 x 4 bytes. The subtitle pin's buffer size in the connection test below is the same
    // number, so one buffer holds one whole picture.
    EXPECT_EQ(U32(type, kBiSizeImage), 1769472u);
    SetPictureAspect(type, 16, 9);
    EXPECT_EQ(U32(type, kAspectX), 16u);
    EXPECT_EQ(U32(type, kAspectY), 9u);
}

// The types built here carry no format block, so acceptance must depend on major type and subtype
// alone. Both count: H264 under the audio major type is refused, and ARGB32 under video suits the
// subtitle pin but not the video pin.
TEST(OutputMediaTypesTest, AcceptedSubtypesPerPin) {
    auto typeOf = [](const GUID& major, const GUID& sub) {
        CMediaType t;
        t.majortype = major;
        t.subtype = sub;
        return t;
    };
    EXPECT_TRUE(IsAcceptedVideoType(typeOf(MEDIATYPE_Video, MEDIASUBTYPE_AVC1)));
    EXPECT_TRUE(IsAcceptedVideoType(typeOf(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Video)));
    EXPECT_FALSE(IsAcceptedVideoType(typeOf(MEDIATYPE_Audio, MEDIASUBTYPE_H264)));
    EXPECT_FALSE(IsAcceptedVideoType(typeOf(MEDIATYPE_Video, MEDIASUBTYPE_ARGB32)));
    EXPECT_TRUE(IsAcceptedAudioType(typeOf(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio)));
    EXPECT_FALSE(IsAcceptedAudioType(typeOf(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)));
    EXPECT_TRUE(IsAcceptedSubtitleType(typeOf(MEDIATYPE_Video, MEDIASUBTYPE_ARGB32)));
    EXPECT_FALSE(IsAcceptedSubtitleType(typeOf(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO)));
}

// A sink filter with one input pin that accepts any type, asks for the buffers it is given,
// and counts what it receives.
class TestSink final : public CBaseFilter<> {
public:
    explicit TestSink(ALLOCATOR_PROPERTIES wanted)
        : CBaseFilter(MakeGuid("{0D7C4E1A-6B2F-4A39-8E51-3C9A7B2D1F60}")), pin_(*this, wanted) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    IPin* Input() { return &pin_; }
    // Reads the properties from the allocator held by the input pin, so it tells what was agreed
    // and not what was asked for. Call it after connecting.
    ALLOCATOR_PROPERTIES Granted() {
        ALLOCATOR_PROPERTIES props;
        ComPtr<IMemAllocator> allocator;
        if (SUCCEEDED(pin_.GetAllocator(allocator.Put())))
            allocator->GetProperties(&props);
        return props;
    }
    // The source's streaming threads raise these counters while the test thread polls them, so
    // they are atomic.
    std::atomic<int> samples{0};
    std::atomic<int> ends{0};

private:
    // Private, so a sink can only be created with new and is destroyed by its last Release. Stop
    // runs here while the pin member still exists.
    ~TestSink() override { Stop(); }

    class Pin final : public CBaseInputPin {
    public:
        Pin(TestSink& sink, ALLOCATOR_PROPERTIES wanted)
            : CBaseInputPin("In", sink), sink_(sink), wanted_(wanted) {}
        // Since the sink takes everything, a connection that fails over its type was refused by
        // the output pin.
        HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
        // Zero for count and size expresses no wish and leaves both to the output pin.
        HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override {
            *props = wanted_;
            return S_OK;
        }
        // Counts a sample only while the sink is streaming; any other result goes back to the
        // sender uncounted. The sink must therefore run before the source does.
        HRESULT Receive(IMediaSample*) override {
            const HRESULT hr = CheckStreaming();
            if (hr == S_OK)
                ++sink_.samples;
            return hr;
        }
        HRESULT EndOfStream() override {
            ++sink_.ends;
            return S_OK;
        }

    private:
        TestSink& sink_;
        ALLOCATOR_PROPERTIES wanted_;
    };
    Pin pin_;
};

// The filter object itself (not through the component), on a file, once its tables are
// complete and it was stopped for connecting, as the player does.
class FilterPinsTest : public ::testing::Test {
protected:
    // The order matters: the recorder has to be joined before Run to see the events, and the
    // tables must be complete before a test selects streams by pid. The Stop at the end leaves the
    // filter ready for connecting.
    void StartOn(const char* fixture) {
        filter_ = ComPtr<CPushSourceUdp>(new CPushSourceUdp);
        events_ = ComPtr<EventRecorder>(new EventRecorder);
        filter_->JoinFilterGraph(events_.Get(), "source");
        ASSERT_EQ(filter_->SetSourceFile(test::FixturePath(fixture).c_str()), S_OK);
        ASSERT_EQ(filter_->Run(0), S_OK);
        ASSERT_TRUE(events_->WaitFor(kEventTablesComplete, 20000));
        ASSERT_EQ(filter_->Stop(), S_OK);
    }
    ComPtr<IPin> Pin(const char* name) {
        ComPtr<IPin> pin;
        EXPECT_EQ(filter_->FindPin(name, pin.Put()), S_OK);
        return pin;
    }
    // Also runs after a failed ASSERT, so it makes no assumption about how far the test got: the
    // filter may be null and each pin may be connected or not.
    void TearDown() override {
        if (filter_) {
            filter_->Stop();
            // A pin left connected and its sink hold each other.
            for (const char* name : {"Video", "Audio", "DVB-Subtitles"}) {
                ComPtr<IPin> pin;
                ComPtr<IPin> peer;
                if (filter_->FindPin(name, pin.Put()) == S_OK &&
                    pin->ConnectedTo(peer.Put()) == S_OK) {
                    // Each pin gives up only its own reference to the other, so both ends must
                    // disconnect. The two local pointers keep the pins alive meanwhile.
                    pin->Disconnect();
                    peer->Disconnect();
                }
            }
            // events_ is declared last and so released first. Leaving the graph here keeps the
            // filter from using the recorder after that.
            filter_->JoinFilterGraph(nullptr, nullptr);
        }
    }

    ComPtr<CPushSourceUdp> filter_;
    ComPtr<EventRecorder> events_;
};

TEST_F(FilterPinsTest, PinsHaveTheirNames) {
    StartOn("mpeg2_sd_4x3.ts");
    const char* names[] = {"Video", "Audio", "DVB-Subtitles"};
    for (int i = 0; i < 3; ++i) {
        ComPtr<IPin> pin;
        ASSERT_EQ(filter_->EnumPin(i, pin.Put()), S_OK);
        PIN_INFO info;
        ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
        EXPECT_STREQ(info.achName, names[i]);
        EXPECT_EQ(info.dir, PINDIR_OUTPUT);
        // QueryPinInfo hands out the filter with a reference added, which the caller has to
        // release.
        info.pFilter->Release();
    }
    ComPtr<IPin> none;
    // One index past the last pin ends the enumeration with S_FALSE, not with an error code.
    EXPECT_EQ(filter_->EnumPin(3, none.Put()), S_FALSE);
}

TEST_F(FilterPinsTest, DownstreamBufferCountIsKeptAndTheSizeIsTheFramesLargest) {
    StartOn("mpeg2_sd_4x3.ts");
    ASSERT_EQ(filter_->SelectStreams(0x100, 0x101, 0, 0), S_OK);
    DebugCapture capture;
    // Four buffers of 100000 bytes, alignment 1, no prefix. The count survives, but the size is
    // raised to 512000 because a smaller buffer could not take the largest frame.
    ComPtr<TestSink> sink(new TestSink({4, 100000, 1, 0}));
    // A null type lets the pins settle on one from the offered list.
    ASSERT_EQ(Pin("Video")->Connect(sink->Input(), nullptr), S_OK);
    EXPECT_EQ(sink->Granted().cBuffers, 4);
    EXPECT_EQ(sink->Granted().cbBuffer, 512000);
    EXPECT_TRUE(capture.Contains("Checking Media Type for video: OK\n"));
    EXPECT_TRUE(capture.Contains("Decide buffer size for Video Output:\n"));
    EXPECT_TRUE(capture.Contains("Actual buffer size 512000 \n"));
    EXPECT_TRUE(capture.Contains("Video buffer size set."));

    CMediaType connected;
    ASSERT_EQ(Pin("Video")->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(connected.subtype, MEDIASUBTYPE_MPEG2_VIDEO);
    EXPECT_EQ(connected.FormatSize(), 136u);
}

// With no wish from the sink, the count is the pin's own: 10 for video, 20 for audio and 1 for
// subtitles.
TEST_F(FilterPinsTest, OpenBufferCountsTakeEachPinsOwn) {
    StartOn("h264_small_dvbsub.ts");
    ASSERT_EQ(filter_->SelectStreams(0x100, 0x101, 0x102, 0), S_OK);
    struct Case {
        const char* pin;
        std::int32_t count;
        std::int32_t size;
    };
    for (const Case& c : {Case{"Video", 10, 512000}, Case{"Audio", 20, 512000},
                          Case{"DVB-Subtitles", 1, 1769472}}) {
        SCOPED_TRACE(c.pin);
        ComPtr<TestSink> sink(new TestSink({0, 0, 1, 0}));
        ASSERT_EQ(Pin(c.pin)->Connect(sink->Input(), nullptr), S_OK);
        EXPECT_EQ(sink->Granted().cBuffers, c.count);
        EXPECT_EQ(sink->Granted().cbBuffer, c.size);
        // Both ends again, so that the sink of this round can be destroyed before the next one is
        // made.
        Pin(c.pin)->Disconnect();
        sink->Input()->Disconnect();
    }
}

TEST_F(FilterPinsTest, PinsRefuseTypesOutsideTheirList) {
    StartOn("mpeg2_sd_4x3.ts");
    ASSERT_EQ(filter_->SelectStreams(0x100, 0x101, 0, 0), S_OK);
    DebugCapture capture;
    CMediaType pcm;
    pcm.majortype = MEDIATYPE_Audio;
    pcm.subtype = MEDIASUBTYPE_PCM;
    pcm.AllocFormat<WAVEFORMATEX>(FORMAT_WaveFormatEx);  // complete: offered as it is
    ComPtr<TestSink> sink(new TestSink({0, 0, 1, 0}));
    EXPECT_TRUE(FAILED(Pin("Audio")->Connect(sink->Input(), &pcm)));
    EXPECT_TRUE(capture.Contains("Checking Media Type for Audio: Failed\n"));
    // The same two pins then connect with the pin's own type, so the refused attempt must have
    // left neither of them connected.
    EXPECT_FALSE(FAILED(Pin("Audio")->Connect(sink->Input(), nullptr)));
}

TEST_F(FilterPinsTest, VideoPidOutsideTheTablesLeavesNothingToConnect) {
    StartOn("mpeg2_sd_4x3.ts");
    // Selecting a pid that the tables do not list succeeds. It shows only later, when the pin
    // still offers one entry but with a null subtype, and the connection fails.
    ASSERT_EQ(filter_->SelectStreams(0x1234, 0, 0, 0), S_OK);
    CMediaType offered;
    ASSERT_EQ(Pin("Video")->EnumMediaType(0, &offered), S_OK);
    EXPECT_EQ(offered.majortype, MEDIATYPE_Video);
    EXPECT_EQ(offered.subtype, GUID_NULL);
    ComPtr<TestSink> sink(new TestSink({0, 0, 1, 0}));
    EXPECT_TRUE(FAILED(Pin("Video")->Connect(sink->Input(), nullptr)));
}

TEST_F(FilterPinsTest, VideoAndAudioRunIntoASinkAndPostTheirFirstSampleEvents) {
    StartOn("mpeg2_sd_4x3.ts");
    ASSERT_EQ(filter_->SelectStreams(0x100, 0x101, 0, 0), S_OK);
    ComPtr<TestSink> video(new TestSink({0, 0, 1, 0}));
    ComPtr<TestSink> audio(new TestSink({0, 0, 1, 0}));
    ASSERT_EQ(Pin("Video")->Connect(video->Input(), nullptr), S_OK);
    ASSERT_EQ(Pin("Audio")->Connect(audio->Input(), nullptr), S_OK);
    ASSERT_EQ(filter_->EnableOutputs(4 | 8), S_OK);
    // The sinks run before the source, or the first samples would arrive at a stopped pin and go
    // uncounted.
    ASSERT_EQ(video->Run(0), S_OK);
    ASSERT_EQ(audio->Run(0), S_OK);
    ASSERT_EQ(filter_->Run(0), S_OK);
    // 2 s of 25 frames/s: all but the last picture arrive.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Each pin streams on its own thread: wait for both (and the audio's first-sample events)
    // rather than for the video alone, so that a loaded machine does not fail the test.
    while ((video->samples.load() < 49 || audio->samples.load() == 0 ||
            events_->Count(kEventFirstAudioSample) == 0) &&
           std::chrono::steady_clock::now() < deadline) {
        // On a timeout the loop simply ends, and the expectations below report what is missing.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(video->samples.load(), 49);
    EXPECT_GT(audio->samples.load(), 0);
    // Posted once per run, however many samples follow.
    EXPECT_EQ(events_->Count(kEventFirstVideoSample), 1);
    EXPECT_EQ(events_->Count(kEventFirstAudioSample), 1);
    EXPECT_EQ(events_->Count(kEventAudioStartOffset), 1);

    // The second Stop tears down: the pins end their streams downstream.
    ASSERT_EQ(filter_->Stop(), S_OK);
    // Checked without waiting: the end of stream must have reached the sink by the time Stop
    // returns.
    EXPECT_EQ(video->ends.load(), 1);
    EXPECT_EQ(audio->ends.load(), 1);
    video->Stop();
    audio->Stop();
}

}  // namespace
}  // namespace velvica::testing
