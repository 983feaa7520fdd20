// The demuxing thread's work on its own: chunks cut into packets (with packets split over
// chunks, and the packets found again after damage moved them off their grid), PES reassembly by
// continuity counter and announced length, and the emit rules, fed with transport packets built for
// each case.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "filter/demux/ts_demuxer.h"
#include "filter/input/graph_events.h"
#include "filter/input/pes_router.h"
#include "filter/input/pipeline_context.h"
#include "filter/input/udp_receiver.h"
#include "tests/demux/allocation_counter.h"
#include "tests/demux/ts_builder.h"
#include "tests/filter/filter_harness.h"
#include "tests/media/fixture_path.h"

namespace velvica::testing {
namespace {

using demux::testing::Bytes;
using demux::testing::Packet;
using demux::testing::PacketSpec;
using demux::testing::PesLayout;
using demux::testing::PesPackets;
using demux::testing::TsStream;

constexpr std::uint16_t kVideoPid = 0x100;
constexpr std::uint16_t kAudioPid = 0x101;
constexpr std::uint16_t kSubtitlePid = 0x102;

// A router over a context of its own, with the video (MPEG-2), audio (MPEG-1) and subtitle
// outputs selected and enabled.
class RouterRig {
public:
    explicit RouterRig(std::uint16_t videoPid = kVideoPid, std::uint16_t videoType = 0x02,
                       std::uint16_t audioPid = kAudioPid, std::uint16_t audioType = 0x03) {
        context_.postEvent = [this](std::int32_t code, std::intptr_t a, std::intptr_t b) {
            events.push_back({code, a, b});
        };
        StreamSelection& selection = context_.selection;
        selection.video_pid = videoPid;
        selection.video_type = videoType;
        selection.video_selected = videoPid != 0;
        selection.audio_pid = audioPid;
        selection.audio_type = audioType;
        selection.video_enabled = true;
        selection.audio_enabled = true;
        selection.subtitles_enabled = true;
        context_.subtitlePid = kSubtitlePid;
        router_.Clear();
        router_.FixStreamTypes();
        router_.BeginPass();
    }

    // Routes `stream` in chunks of `chunk` bytes (the whole at once when 0).
    void Feed(const Bytes& stream, std::size_t chunk = 0) {
        if (chunk == 0)
            chunk = stream.size();
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            const std::size_t length = std::min(chunk, stream.size() - at);
            router_.RouteChunk(stream.data() + at, static_cast<std::int32_t>(length));
        }
    }

    std::vector<PesFramePtr> Take(CSampleQueue& queue) {
        std::vector<PesFramePtr> frames;
        while (PesFramePtr frame = queue.Pop())
            frames.push_back(std::move(frame));
        return frames;
    }
    std::vector<PesFramePtr> Video() { return Take(context_.videoQueue); }
    std::vector<PesFramePtr> Audio() { return Take(context_.audioQueue); }
    std::vector<PesFramePtr> Subtitles() { return Take(context_.subtitleQueue); }

    PipelineContext& Context() { return context_; }
    std::vector<GraphEvent> events;

private:
    demux::CTsDemuxer demuxer_;
    CUdpReceiver receiver_;
    PipelineContext context_{demuxer_, receiver_};
    CPesRouter router_{context_};
};

Bytes Payload(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// An audio PES packet: announced length, with a PTS.
std::vector<Bytes> AudioPes(std::int64_t pts, const Bytes& es, std::uint8_t firstCc = 0) {
    PesLayout layout;
    layout.stream_id = 0xC0;
    layout.pts = pts;
    layout.packet_length = static_cast<std::uint16_t>(3 + 5 + es.size());
    return PesPackets(kAudioPid, layout, es, firstCc);
}

// A video PES packet of unbounded length.
std::vector<Bytes> VideoPes(std::int64_t pts, const Bytes& es, std::uint8_t firstCc = 0,
                            std::uint16_t pid = kVideoPid) {
    PesLayout layout;
    layout.pts = pts;
    return PesPackets(pid, layout, es, firstCc);
}

// MPEG-2 video that starts with a sequence header (720 x 576, 4:3, 25 frames/s) and a GOP
// header, so that the stream can start with it; then filler.
Bytes VideoEs(std::size_t size, std::uint8_t seed) {
    Bytes bytes{0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x23, 0x27, 0x10,
                0x23, 0x80, 0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40};
    const Bytes filler = Payload(size > bytes.size() ? size - bytes.size() : 0, seed);
    bytes.insert(bytes.end(), filler.begin(), filler.end());
    return bytes;
}

std::string PayloadText(const PesFramePtr& frame) {
    return std::string(reinterpret_cast<const char*>(frame->data),
                       static_cast<std::size_t>(frame->size));
}

std::string Text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(PesRouterTest, PacketsSplitOverChunksAreCompletedFromTheCarry) {
    TsStream stream;
    std::uint8_t cc = 0;
    std::vector<Bytes> payloads;
    for (int i = 0; i < 6; ++i) {
        payloads.push_back(Payload(500 + 37 * i, static_cast<std::uint8_t>(i)));
        const std::vector<Bytes> packets = AudioPes(90000 + 2160 * i, payloads.back(), cc);
        cc = static_cast<std::uint8_t>(cc + packets.size());
        stream.Add(packets);
    }
    // Whole, in chunks that end inside packets, and in chunks shorter than a packet (a
    // chunk may be shorter than what completes the split packet).
    for (std::size_t chunk :
         {std::size_t{0}, std::size_t{1000}, std::size_t{333}, std::size_t{50}, std::size_t{1}}) {
        SCOPED_TRACE(chunk);
        RouterRig rig(0, 0);
        rig.Feed(stream.bytes(), chunk);
        const std::vector<PesFramePtr> frames = rig.Audio();
        ASSERT_EQ(frames.size(), payloads.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(PayloadText(frames[i]), Text(payloads[i]));
            EXPECT_EQ(frames[i]->pts, 90000u + 2160u * i);
            EXPECT_EQ(frames[i]->pts_present, 1);
        }
        EXPECT_TRUE(rig.events.empty());
    }
}

TEST(PesRouterTest, StartWithoutPtsOnAnUnsynchronisedOutputIsIgnored) {
    RouterRig rig(0, 0);
    PesLayout noPts;
    noPts.stream_id = 0xC0;
    const Bytes early = Payload(400, 1);
    noPts.packet_length = static_cast<std::uint16_t>(3 + early.size());
    TsStream stream;
    stream.Add(PesPackets(kAudioPid, noPts, early, 0));
    const Bytes kept = Payload(300, 2);
    stream.Add(AudioPes(1000, kept, 3));
    rig.Feed(stream.bytes());
    const std::vector<PesFramePtr> frames = rig.Audio();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(PayloadText(frames[0]), Text(kept));
}

struct CounterCase {
    const char* name;
    std::uint8_t previous;
    std::uint8_t next;
    bool accepted;
};

class ContinuityTest : public ::testing::TestWithParam<CounterCase> {};

TEST_P(ContinuityTest, StepsOfOneEitherWayAreAccepted) {
    const CounterCase& c = GetParam();
    RouterRig rig;
    // An unbounded video PES packet: its start with counter `previous`, one continuation
    // with counter `next`, then the next PES start.
    const Bytes first = VideoEs(184 + 100, 3);
    std::vector<Bytes> packets = VideoPes(3600, first, c.previous);
    ASSERT_EQ(packets.size(), 2u);
    packets[1][3] = static_cast<std::uint8_t>((packets[1][3] & 0xF0) | c.next);
    TsStream stream;
    stream.Add(packets);
    const Bytes second = VideoEs(50, 4);
    stream.Add(VideoPes(7200, second, static_cast<std::uint8_t>(c.next + 1)));
    const Bytes third = Payload(50, 5);
    stream.Add(VideoPes(10800, third, static_cast<std::uint8_t>(c.next + 2)));
    rig.Feed(stream.bytes());

    const std::vector<PesFramePtr> frames = rig.Video();
    if (c.accepted) {
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0]->size, static_cast<std::int32_t>(first.size()));
        EXPECT_EQ(frames[0]->discontinuity, 0);
        EXPECT_TRUE(rig.events.empty());
    } else {
        // The broken packet is dropped; the next one carries the discontinuity.
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(PayloadText(frames[0]), Text(second));
        EXPECT_EQ(frames[0]->discontinuity, 1);
        ASSERT_EQ(rig.events.size(), 1u);
        EXPECT_EQ(rig.events[0], (GraphEvent{kEventContinuityBreak, c.next, c.previous}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counters, ContinuityTest,
    ::testing::Values(CounterCase{"Up", 4, 5, true}, CounterCase{"WrapUp", 15, 0, true},
                      CounterCase{"WrapDown", 0, 15, true}, CounterCase{"Down", 5, 4, true},
                      CounterCase{"Repeated", 3, 3, false}, CounterCase{"Skipped", 3, 5, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PesRouterTest, BoundedPesIsEmittedOnceComplete) {
    RouterRig rig(0, 0);
    const Bytes es = Payload(500, 6);
    rig.Feed(Bytes{});
    TsStream stream;
    stream.Add(AudioPes(5000, es));
    rig.Feed(stream.bytes());
    // No further PES start has come.
    const std::vector<PesFramePtr> frames = rig.Audio();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(PayloadText(frames[0]), Text(es));
}

TEST(PesRouterTest, StartOverAnIncompletePacketEmitsItAndForgetsTheNewLength) {
    RouterRig rig(0, 0);
    TsStream stream;
    // The first packet announces 600 bytes but brings 300.
    std::vector<Bytes> first = AudioPes(5000, Payload(600, 7));
    const Bytes shortFirst = Payload(600, 7);
    stream.Add(first[0]);
    stream.Add(first[1]);
    const std::size_t firstBytes = 184 - 14 + 184;
    const Bytes second = Payload(250, 8);
    stream.Add(AudioPes(7000, second, 2));
    rig.Feed(stream.bytes());
    std::vector<PesFramePtr> frames = rig.Audio();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->size, static_cast<std::int32_t>(firstBytes));
    EXPECT_EQ(PayloadText(frames[0]), Text(shortFirst).substr(0, firstBytes));
    // The second, though complete, waits for the next PES start; so does every later one,
    // since each start now finds the previous packet still held.
    TsStream third;
    third.Add(AudioPes(9000, Payload(100, 9), 4));
    rig.Feed(third.bytes());
    frames = rig.Audio();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(PayloadText(frames[0]), Text(second));
    TsStream fourth;
    fourth.Add(AudioPes(11000, Payload(100, 10), 5));
    rig.Feed(fourth.bytes());
    frames = rig.Audio();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->pts, 9000u);
}

TEST(PesRouterTest, UnboundedVideoWaitsForTheNextStart) {
    RouterRig rig;
    TsStream stream;
    const Bytes first = VideoEs(1000, 10);
    stream.Add(VideoPes(3600, first));
    rig.Feed(stream.bytes());
    EXPECT_TRUE(rig.Video().empty());
    TsStream next;
    next.Add(VideoPes(7200, Payload(10, 11), 6));
    rig.Feed(next.bytes());
    const std::vector<PesFramePtr> frames = rig.Video();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(PayloadText(frames[0]), Text(first));
    EXPECT_EQ(frames[0]->stream_type, 0x02);
    EXPECT_EQ(frames[0]->first_video_pts, 3600u);
}

// Pictures before the first sequence header cannot be decoded; kept, they would fix the first
// video PTS and the first picture would wait behind them.
TEST(PesRouterTest, MpegVideoStartsAtTheFirstSequenceHeader) {
    RouterRig rig;
    TsStream stream;
    std::uint8_t cc = 0;
    auto video = [&](std::int64_t pts, const Bytes& es) {
        const std::vector<Bytes> packets = VideoPes(pts, es, cc);
        cc = static_cast<std::uint8_t>(cc + packets.size());
        stream.Add(packets);
    };
    video(3600, Payload(300, 30));  // a picture of a GOP begun before the start
    video(7200, Payload(300, 31));
    const Bytes start = VideoEs(300, 32);
    video(10800, start);
    const Bytes next = Payload(300, 33);  // after the start, pictures pass as they are
    video(14400, next);
    video(18000, Payload(10, 34));
    rig.Feed(stream.bytes());
    const std::vector<PesFramePtr> frames = rig.Video();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(PayloadText(frames[0]), Text(start));
    EXPECT_EQ(frames[0]->key, 1);
    EXPECT_EQ(frames[0]->width, 720);
    EXPECT_EQ(PayloadText(frames[1]), Text(next));
    EXPECT_EQ(frames[1]->first_video_pts, 10800u);
    EXPECT_EQ(rig.Context().firstVideoPts.load(), 10800u);
}

// The fixture joined in the middle of its first GOP, as a channel is tuned: the first frame
// is the next GOP's first (its sequence header and I picture), and it fixes the first video
// PTS, so the decoder's first picture is the stream's first.
TEST(PesRouterTest, MpegVideoJoinedInsideAGopStartsWithTheNextOne) {
    std::ifstream in(test::FixturePath("mpeg2_sd_4x3.ts"), std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(file.size(), 300u * 188u);
    RouterRig whole;
    whole.Feed(file);
    const std::vector<PesFramePtr> all = whole.Video();
    ASSERT_GT(all.size(), 13u);
    // From the start the first GOP's pictures all come, the first with the sequence header.
    EXPECT_EQ(all[0]->key, 1);
    EXPECT_EQ(all[0]->first_video_pts, all[0]->pts);

    RouterRig joined;
    // 60 packets in: inside the first GOP's pictures, past its sequence header.
    joined.Feed(Bytes(file.begin() + 60 * 188, file.end()));
    const std::vector<PesFramePtr> frames = joined.Video();
    ASSERT_FALSE(frames.empty());
    const std::string head = PayloadText(frames[0]).substr(0, 4);
    EXPECT_EQ(head, std::string("\x00\x00\x01\xB3", 4));
    EXPECT_EQ(frames[0]->key, 1);
    EXPECT_EQ(frames[0]->sync_point, 1);
    EXPECT_EQ(frames[0]->width, 720);
    EXPECT_EQ(frames[0]->first_video_pts, frames[0]->pts);
    // It is the second GOP's first: everything from it on is the same as from the start.
    ASSERT_LT(frames.size(), all.size());
    const std::size_t skipped = all.size() - frames.size();
    EXPECT_EQ(frames[0]->pts, all[skipped]->pts);
    EXPECT_EQ(PayloadText(frames[0]), PayloadText(all[skipped]));
    EXPECT_EQ(all[skipped]->key, 1);
}

TEST(PesRouterTest, PesLongerThanTheBufferIsNeverEmitted) {
    RouterRig rig;
    TsStream stream;
    const Bytes huge = Payload(PesAssembly::kCapacity + 1000, 12);
    const std::vector<Bytes> packets = VideoPes(3600, huge);
    stream.Add(packets);
    const Bytes after = VideoEs(2000, 13);
    stream.Add(VideoPes(7200, after, static_cast<std::uint8_t>(packets.size())));
    stream.Add(VideoPes(10800, Payload(10, 14), static_cast<std::uint8_t>(packets.size() + 11)));
    rig.Feed(stream.bytes(), 65800);
    const std::vector<PesFramePtr> frames = rig.Video();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(PayloadText(frames[0]), Text(after));
    // One exactly at the limit is delivered.
    RouterRig limit;
    TsStream exact;
    const Bytes full = VideoEs(PesAssembly::kCapacity, 15);
    const std::vector<Bytes> fullPackets = VideoPes(3600, full);
    exact.Add(fullPackets);
    exact.Add(VideoPes(7200, Payload(10, 16), static_cast<std::uint8_t>(fullPackets.size())));
    limit.Feed(exact.bytes());
    const std::vector<PesFramePtr> kept = limit.Video();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->size, PesAssembly::kCapacity);
}

TEST(PesRouterTest, EqualVideoAndAudioPidsGoToVideo) {
    RouterRig rig(kVideoPid, 0x02, kVideoPid, 0x03);
    TsStream stream;
    stream.Add(VideoPes(3600, VideoEs(300, 17)));
    stream.Add(VideoPes(7200, Payload(300, 18), 2));
    rig.Feed(stream.bytes());
    EXPECT_EQ(rig.Video().size(), 1u);
    EXPECT_TRUE(rig.Audio().empty());
}

TEST(PesRouterTest, AudioStartsOnlyAfterTheFirstVideoPts) {
    RouterRig rig;
    TsStream stream;
    std::uint8_t audioCc = 0;
    auto audio = [&](std::int64_t pts) {
        const std::vector<Bytes> packets = AudioPes(pts, Payload(100, 19), audioCc);
        audioCc = static_cast<std::uint8_t>(audioCc + packets.size());
        stream.Add(packets);
    };
    audio(1000);  // before any video: dropped
    stream.Add(VideoPes(5000, VideoEs(300, 20)));
    stream.Add(VideoPes(8600, Payload(300, 21), 2));  // emits the first: first video PTS 5000
    audio(5000);                                      // not after it: dropped
    audio(5001);                                      // the audio start
    audio(4000);                                      // after the start, audio passes unchecked
    rig.Feed(stream.bytes());
    const std::vector<PesFramePtr> frames = rig.Audio();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]->pts, 5001u);
    EXPECT_EQ(frames[1]->pts, 4000u);
    EXPECT_EQ(frames[0]->first_video_pts, 5000u);
    EXPECT_EQ(rig.Context().audioStartPts.load(), 5001u);
}

TEST(PesRouterTest, AudioWithoutVideoSelectedPassesAsItIs) {
    RouterRig rig(0, 0);
    TsStream stream;
    stream.Add(AudioPes(1000, Payload(100, 22)));
    rig.Feed(stream.bytes());
    const std::vector<PesFramePtr> frames = rig.Audio();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->first_video_pts, PesFrame::kUnknownPts);
    EXPECT_EQ(frames[0]->aspect_x, 1);
    EXPECT_EQ(frames[0]->picture_count, 0);
}

TEST(PesRouterTest, SubtitlesGetTheirOwnStreamType) {
    RouterRig rig;
    PesLayout layout;
    layout.stream_id = 0xBD;
    layout.pts = 4000;
    const Bytes es = Payload(200, 23);
    layout.packet_length = static_cast<std::uint16_t>(3 + 5 + es.size());
    TsStream stream;
    stream.Add(PesPackets(kSubtitlePid, layout, es));
    rig.Feed(stream.bytes());
    const std::vector<PesFramePtr> frames = rig.Subtitles();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->stream_type, kSubtitleStreamType);
}

// After the scan the demuxing thread completes the SDT; each SDT packet that leaves a
// service known posts 800080, until the SDT is complete.
TEST(PesRouterTest, ServiceDescriptionsLateInTheStreamArePosted) {
    using demux::testing::SdtSection;
    using demux::testing::ServiceDescriptor;
    RouterRig rig;
    TsStream stream;
    stream.AddSection(0x0011, SdtSection({{7, ServiceDescriptor(0x01, "Prov", "Name")}}));
    stream.AddSection(0x0011, SdtSection({{8, ServiceDescriptor(0x01, "Prov", "Other")}}));
    rig.Feed(stream.bytes());
    EXPECT_EQ(rig.events, (std::vector<GraphEvent>{{kEventServiceFound, 0, 0}}));
    EXPECT_TRUE(rig.Context().demuxer.IsSdtComplete());
    ASSERT_EQ(rig.Context().demuxer.ServiceCount(), 1);
    EXPECT_EQ(rig.Context().demuxer.Services()[0].service_id, 7);
}

TEST(PesRouterTest, FileSourceClosesTheThrottleAbove300Frames) {
    RouterRig rig(0, 0);
    rig.Context().sourceKind = PipelineContext::kSourceFile;
    TsStream stream;
    for (int i = 0; i < 302; ++i)
        stream.Add(AudioPes(1000 + i, Payload(10, 24), static_cast<std::uint8_t>(i)));
    rig.Feed(stream.bytes());
    EXPECT_FALSE(rig.Context().throttle.IsSet());
    EXPECT_EQ(rig.Context().audioQueue.Count(), 302);
}

// Damage that moves the packets off their 188-byte grid: the router finds the sync bytes
// again, routes every packet the damage left whole, drops one it cut short, and counts the
// bytes it passed over.
struct DamageCase {
    const char* name;
    Bytes stream;
    std::vector<std::size_t> chunks;  // chunk lengths in turn, the last repeated
    std::vector<int> lost;            // packets of the clean stream not routed
    std::uint64_t skipped;
};

constexpr int kDamagePackets = 30;
constexpr int kDamageAt = 10;  // the packet the damage follows or hits

// One audio PES packet per transport packet, so that every routed packet is one frame.
Bytes DamagePacket(int index) {
    TsStream stream;
    stream.Add(AudioPes(1000 * (index + 1), Payload(100, static_cast<std::uint8_t>(index)),
                        static_cast<std::uint8_t>(index)));
    return stream.bytes();
}

// The clean stream with `damage` applied at the start of packet kDamageAt.
Bytes DamagedStream(const std::function<void(Bytes&, const Bytes&)>& damage) {
    Bytes stream;
    for (int i = 0; i < kDamagePackets; ++i) {
        const Bytes packet = DamagePacket(i);
        if (i == kDamageAt)
            damage(stream, packet);
        else
            stream.insert(stream.end(), packet.begin(), packet.end());
    }
    return stream;
}

// Bytes without a sync byte, except at the offsets given.
Bytes Garbage(std::size_t size, std::initializer_list<std::size_t> syncAt = {}) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(0x50 + i % 101);
    for (std::size_t at : syncAt)
        bytes[at] = 0x47;
    return bytes;
}

std::vector<DamageCase> DamageCases() {
    constexpr std::size_t kPacketBytes = 188;
    constexpr std::size_t kDatagram = 7 * kPacketBytes;
    const std::size_t damageStart = kDamageAt * kPacketBytes;
    const auto append = [](Bytes& to, const Bytes& from) {
        to.insert(to.end(), from.begin(), from.end());
    };
    const auto garbageThenPacket = [&](Bytes garbage) {
        return [garbage, &append](Bytes& stream, const Bytes& packet) {
            append(stream, garbage);
            append(stream, packet);
        };
    };
    std::vector<DamageCase> cases;
    // A datagram that lost its last 100 bytes: the packet it cuts is dropped, the rest of the
    // cut packet (88 bytes) is passed over.
    cases.push_back({"DatagramCutShort",
                     DamagedStream([&](Bytes& stream, const Bytes& packet) {
                         append(stream, Bytes(packet.begin(), packet.begin() + 88));
                     }),
                     {damageStart + 88, kDatagram},
                     {kDamageAt},
                     88});
    cases.push_back({"OddLengthChunkInOnePiece",
                     DamagedStream([&](Bytes& stream, const Bytes& packet) {
                         append(stream, Bytes(packet.begin(), packet.begin() + 88));
                     }),
                     {0},
                     {kDamageAt},
                     88});
    cases.push_back(
        {"GarbageInsideAChunk", DamagedStream(garbageThenPacket(Garbage(333))), {0}, {}, 333});
    cases.push_back({"GarbageAcrossAChunkBoundary",
                     DamagedStream(garbageThenPacket(Garbage(333))),
                     {damageStart + 150, kDatagram},
                     {},
                     333});
    cases.push_back(
        {"GarbageByteByByte", DamagedStream(garbageThenPacket(Garbage(333))), {1}, {}, 333});
    // Sync bytes one packet apart inside the garbage, but not a third: no new position.
    cases.push_back({"FalseSyncInsideGarbage",
                     DamagedStream(garbageThenPacket(Garbage(500, {10, 198, 300}))),
                     {0},
                     {},
                     500});
    // The chunk ends after the first sync byte of the new position, then after the second.
    cases.push_back({"ChunkEndsMidCandidate",
                     DamagedStream(garbageThenPacket(Garbage(333))),
                     {damageStart + 333 + 1, kPacketBytes, kDatagram},
                     {},
                     333});
    cases.push_back({"GarbageAtTheStart",
                     [&] {
                         Bytes stream = Garbage(77);
                         for (int i = 0; i < kDamagePackets; ++i)
                             append(stream, DamagePacket(i));
                         return stream;
                     }(),
                     {kDatagram},
                     {},
                     77});
    // One packet whose sync byte was hit: that packet is passed over, nothing else.
    cases.push_back({"DamagedSyncByte",
                     DamagedStream([&](Bytes& stream, const Bytes& packet) {
                         Bytes hit = packet;
                         hit[0] ^= 0x10;
                         append(stream, hit);
                     }),
                     {kDatagram},
                     {kDamageAt},
                     188});
    return cases;
}

class SyncDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(SyncDamageTest, EveryWholePacketAfterTheDamageIsRouted) {
    const DamageCase& c = GetParam();
    RouterRig rig(0, 0);
    std::size_t allocations = 0;
    {
        demux::testing::ScopedAllocationCounter counter;
        std::size_t at = 0;
        for (std::size_t n = 0; at < c.stream.size(); ++n) {
            std::size_t chunk = c.chunks[std::min(n, c.chunks.size() - 1)];
            if (chunk == 0 || chunk > c.stream.size() - at)
                chunk = c.stream.size() - at;
            rig.Feed(Bytes(c.stream.begin() + static_cast<std::ptrdiff_t>(at),
                           c.stream.begin() + static_cast<std::ptrdiff_t>(at + chunk)));
            at += chunk;
        }
        allocations = counter.allocations();
    }
    std::vector<std::uint64_t> expected;
    for (int i = 0; i < kDamagePackets; ++i) {
        if (std::find(c.lost.begin(), c.lost.end(), i) == c.lost.end())
            expected.push_back(1000u * static_cast<std::uint64_t>(i + 1));
    }
    const std::vector<PesFramePtr> frames = rig.Audio();
    std::vector<std::uint64_t> got;
    for (const PesFramePtr& frame : frames) {
        got.push_back(frame->pts);
        const int index = static_cast<int>(frame->pts / 1000) - 1;
        EXPECT_EQ(PayloadText(frame), Text(Payload(100, static_cast<std::uint8_t>(index))))
            << "frame " << index;
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(rig.Context().syncBytesSkipped.load(), c.skipped);
    // Continuity is kept across the damage where no packet was lost.
    if (c.lost.empty()) {
        EXPECT_TRUE(rig.events.empty());
    }
    // Only the chunk copies made here and one block per frame: nothing per packet.
    const std::size_t chunkCopies = [&] {
        std::size_t count = 0;
        for (std::size_t at = 0, n = 0; at < c.stream.size(); ++n, ++count) {
            std::size_t chunk = c.chunks[std::min(n, c.chunks.size() - 1)];
            at += chunk == 0 ? c.stream.size() : chunk;
        }
        return count;
    }();
    EXPECT_EQ(allocations, chunkCopies + frames.size());
}

INSTANTIATE_TEST_SUITE_P(Damage, SyncDamageTest, ::testing::ValuesIn(DamageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A real stream with runs of garbage between its packets, in datagrams: the frames are the
// same as those of the clean stream, and exactly the garbage is passed over.
TEST(PesRouterTest, GarbageBetweenPacketsOfARealStreamChangesNoFrame) {
    std::ifstream in(test::FixturePath("mpeg2_sd_4x3.ts"), std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t packets = file.size() / 188;
    ASSERT_GT(packets, 400u);
    Bytes damaged;
    std::uint64_t garbage = 0;
    for (std::size_t i = 0; i < packets; ++i) {
        if (i > 100 && i % 97 == 0) {
            // Lengths that are not whole packets, with a stray sync byte.
            const std::size_t length = 1 + (i * 37) % 700;
            const Bytes run = Garbage(length, {length / 3});
            damaged.insert(damaged.end(), run.begin(), run.end());
            garbage += run.size();
        }
        damaged.insert(damaged.end(), file.begin() + static_cast<std::ptrdiff_t>(i * 188),
                       file.begin() + static_cast<std::ptrdiff_t>((i + 1) * 188));
    }
    RouterRig clean;
    clean.Feed(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(packets * 188)),
               1316);
    RouterRig rig;
    rig.Feed(damaged, 1316);
    const std::vector<PesFramePtr> want = clean.Video();
    const std::vector<PesFramePtr> got = rig.Video();
    ASSERT_GT(want.size(), 10u);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i]->pts, want[i]->pts);
        EXPECT_EQ(PayloadText(got[i]), PayloadText(want[i])) << "frame " << i;
    }
    EXPECT_EQ(rig.Audio().size(), clean.Audio().size());
    EXPECT_EQ(rig.Context().syncBytesSkipped.load(), garbage);
    EXPECT_EQ(clean.Context().syncBytesSkipped.load(), 0u);
}

TEST(PesRouterTest, NothingIsAllocatedPerTransportPacket) {
    RouterRig rig(0, 0);
    TsStream stream;
    constexpr int kFrames = 20;
    std::uint8_t cc = 0;
    for (int i = 0; i < kFrames; ++i) {
        const std::vector<Bytes> packets = AudioPes(1000 + i, Payload(3000, 25), cc);
        cc = static_cast<std::uint8_t>(cc + packets.size());
        stream.Add(packets);
    }
    ASSERT_GT(stream.packet_count(), 300u);
    std::size_t allocations = 0;
    {
        demux::testing::ScopedAllocationCounter counter;
        rig.Feed(stream.bytes(), 1316);
        allocations = counter.allocations();
    }
    // One block per frame (record and payload together), none per packet.
    EXPECT_EQ(allocations, static_cast<std::size_t>(kFrames));
    EXPECT_EQ(rig.Audio().size(), static_cast<std::size_t>(kFrames));
}

}  // namespace
}  // namespace velvica::testing
