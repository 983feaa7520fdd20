// The filter on a file source, end to end: created by class identifier, run on every fixture
// stream, with one program's video, audio and subtitle streams selected and enabled. The
// frames in its queues must be exactly the PES packets of those streams, read independently
// from the file, minus what the filter drops by rule: H.264 before the first key picture,
// audio before the first video PTS, a PES packet broken by a lost transport packet (posted as
// graph event 800001), and the last PES packet of a stream whose end the file does not show.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/filter/filter_harness.h"
#include "tests/filter/reference_pes.h"
#include "tests/media/fixture_path.h"

namespace velvica::testing {
namespace {

// Upper limit in milliseconds for one wait. The waits return as soon as their condition holds, so
// the full ten seconds pass only in a failing run.
constexpr int kEventWaitMs = 10000;

// PID 0 means that the program has no such stream. The value is free for this because a transport
// stream reserves PID 0 for the program association table.
struct Selection {
    std::uint16_t video = 0;
    std::uint32_t videoType = 0;
    std::uint16_t audio = 0;
    std::uint32_t audioType = 0;
    std::uint16_t subtitles = 0;
};

struct ExpectedFrames {
    std::vector<ReferencePes> video;
    std::vector<ReferencePes> audio;
    std::vector<ReferencePes> subtitles;
};

// Incomplete packets go first, so the starting PTS is looked for among complete packets only. If
// no packet has a PTS, the search returns the end and the erase leaves an empty list.
std::vector<ReferencePes> CompletePes(const std::vector<std::uint8_t>& stream, std::uint16_t pid) {
    std::vector<ReferencePes> packets = ReassemblePes(stream, pid);
    std::erase_if(packets, [](const ReferencePes& pes) { return !pes.complete; });
    // Delivery starts with the first PES packet that has a PTS.
    auto first = std::find_if(packets.begin(), packets.end(),
                              [](const ReferencePes& pes) { return pes.pts_present; });
    packets.erase(packets.begin(), first);
    return packets;
}

// What the filter must deliver for `selection`, by its rules.
ExpectedFrames Expect(const std::vector<std::uint8_t>& stream, const Selection& selection) {
    ExpectedFrames expected;
    std::optional<std::uint64_t> firstVideoPts;
    if (selection.video != 0) {
        expected.video = CompletePes(stream, selection.video);
        // Only H.264 is trimmed to a key picture; the other video types keep starting at their
        // first PTS. Without any IDR slice the whole list is erased, since nothing would be
        // deliverable.
        if (selection.videoType == 0x1B) {
            auto key =
                std::find_if(expected.video.begin(), expected.video.end(),
                             [](const ReferencePes& pes) { return HasIdrSlice(pes.payload); });
            expected.video.erase(expected.video.begin(), key);
        }
        // Read after the trim above, so that it is the PTS of the first picture delivered and not
        // of the first one in the file. It stays unset when video was selected but none is left,
        // and then the audio search below matches nothing and all audio is expected to be dropped.
        if (!expected.video.empty())
            firstVideoPts = expected.video.front().pts;
    }
    if (selection.audio != 0) {
        expected.audio = CompletePes(stream, selection.audio);
        if (selection.video != 0) {
            // Finds only where audio starts; later packets stay whatever their PTS. The
            // greater-than test must come first because the subtraction is unsigned: audio at 5
            // against video at 10 would wrap to a huge number. With the first video PTS at 1000,
            // audio at 1000 is dropped, while 1001 up to 8000001000 can start the output.
            auto start = std::find_if(expected.audio.begin(), expected.audio.end(),
                                      [&](const ReferencePes& pes) {
                                          return firstVideoPts && pes.pts > *firstVideoPts &&
                                                 pes.pts - *firstVideoPts <= 8000000000ull;
                                      });
            expected.audio.erase(expected.audio.begin(), start);
        }
    }
    // Subtitles are not aligned to the video: they start at their own first PTS, even when that is
    // before the first picture.
    if (selection.subtitles != 0)
        expected.subtitles = CompletePes(stream, selection.subtitles);
    return expected;
}

void ExpectSameFrames(const std::vector<TakenFrame>& got, const std::vector<ReferencePes>& want,
                      const char* output) {
    SCOPED_TRACE(output);
    // A different count ends the comparison here, because the loop indexes both lists with the
    // same i. The assertion leaves only this function, so the caller still goes on to compare its
    // other outputs.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(got[i].facts.pts, want[i].pts);
        EXPECT_EQ(got[i].facts.pts_present != 0, want[i].pts_present);
        ASSERT_EQ(got[i].payload.size(), want[i].payload.size());
        // Compared as a plain bool, so that a failure does not print the payload bytes.
        EXPECT_TRUE(got[i].payload == want[i].payload);
    }
}

// The first video, audio and DVB subtitle stream of `program`.
Selection SelectionOf(const FilterUnderTest& filter, int program) {
    Selection selection;
    // Position of the stream within its program, as GetStreamSummary expects it. It starts at -1
    // and is raised before use, so the first matching stream gets 0. This relies on Streams()
    // listing a program's streams in index order, and on counting every stream, also those not
    // selected.
    int index = -1;
    for (const FilterUnderTest::Stream& stream : filter.Streams()) {
        if (stream.program != program)
            continue;
        ++index;
        StreamSummary summary;
        filter.control->GetStreamSummary(program, index, &summary);
        // The first stream of each kind wins. A second video or audio stream fails its "== 0" test
        // and falls through to the later branches, so it could be taken only as subtitles, and
        // only if its summary lists subtitling entries.
        if ((stream.type == 0x01 || stream.type == 0x02 || stream.type == 0x1B) &&
            selection.video == 0) {
            selection.video = stream.pid;
            selection.videoType = stream.type;
        } else if ((stream.type == 0x03 || stream.type == 0x04 || stream.type == 0x11 ||
                    stream.type == 0x81) &&
                   selection.audio == 0) {
            selection.audio = stream.pid;
            selection.audioType = stream.type;
        } else if (summary.subtitling_count > 0 && selection.subtitles == 0) {
            selection.subtitles = stream.pid;
        }
    }
    return selection;
}

// Holds copies of everything a test looks at, because the filter itself is destroyed when Deliver
// returns.
struct Delivery {
    Selection selection;
    std::vector<TakenFrame> video;
    std::vector<TakenFrame> audio;
    std::vector<TakenFrame> subtitles;
    std::vector<GraphEvent> events;
};

// Runs the filter on `path`, selects `program`'s streams, enables all outputs and takes
// every frame once the file has been demultiplexed.
std::optional<Delivery> Deliver(const std::string& path, int program) {
    FilterUnderTest filter;
    // EXPECT is used throughout this function since ASSERT returns without a value and does not
    // compile where a result is returned. Only a filter that could not be created gives nullopt;
    // any other failure is recorded and the run goes on.
    EXPECT_TRUE(filter.Ready());
    if (!filter.Ready())
        return std::nullopt;
    EXPECT_EQ(filter.RunFile(path), S_OK);
    // The selection is made from the stream list, so the tables have to be complete before
    // SelectionOf reads it.
    EXPECT_TRUE(filter.events->WaitFor(kEventTablesComplete, kEventWaitMs));
    Delivery delivery;
    delivery.selection = SelectionOf(filter, program);
    const Selection& s = delivery.selection;
    EXPECT_EQ(filter.control->SelectStreams(s.video, s.audio, s.subtitles, 0), S_OK);
    EXPECT_EQ(filter.control->EnableOutputs(2), S_OK);
    // TakeAll stops at the first moment a queue has no frame to give. Taking frames before the
    // file is fully routed could therefore cut the lists short.
    EXPECT_TRUE(filter.WaitUntilDrained(kEventWaitMs));
    delivery.video = filter.TakeAll(KestraneOutput::kVideo);
    delivery.audio = filter.TakeAll(KestraneOutput::kAudio);
    delivery.subtitles = filter.TakeAll(KestraneOutput::kSubtitles);
    delivery.events = filter.events->Events();
    return delivery;
}

std::vector<std::string> FixtureStreams() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(test::FixturePath(""))) {
        if (entry.path().extension() == ".ts")
            names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order; sorting keeps the order of the test the same on
    // each machine.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileSourceTest, EveryFixtureDeliversExactlyItsPesPackets) {
    const std::vector<std::string> fixtures = FixtureStreams();
    // An empty fixture list would let the loop below pass without testing anything.
    ASSERT_FALSE(fixtures.empty());
    for (const std::string& name : fixtures) {
        const std::string path = test::FixturePath(name);
        const std::vector<std::uint8_t> stream = ReadBytes(path);
        int programs = 1;
        {
            // This filter serves only to count the programs. Its scope ends before Deliver creates
            // another one, and each program then gets a fresh filter and a full run over the file.
            FilterUnderTest probe;
            ASSERT_TRUE(probe.Ready());
            ASSERT_EQ(probe.RunFile(path), S_OK);
            ASSERT_TRUE(probe.events->WaitFor(kEventTablesComplete, kEventWaitMs)) << name;
            probe.control->GetProgramCount(&programs);
        }
        for (int program = 0; program < programs; ++program) {
            SCOPED_TRACE(name + " program " + std::to_string(program));
            const std::optional<Delivery> delivery = Deliver(path, program);
            ASSERT_TRUE(delivery);
            const Selection& s = delivery->selection;
            // A program in which SelectionOf recognises no stream fails here instead of passing
            // with three empty comparisons.
            ASSERT_TRUE(s.video != 0 || s.audio != 0 || s.subtitles != 0);
            const ExpectedFrames expected = Expect(stream, s);
            // Each selected stream must have at least one expected frame; otherwise two empty
            // lists would compare equal and prove nothing.
            EXPECT_FALSE(expected.video.empty() && s.video != 0);
            EXPECT_FALSE(expected.audio.empty() && s.audio != 0);
            EXPECT_FALSE(expected.subtitles.empty() && s.subtitles != 0);
            ExpectSameFrames(delivery->video, expected.video, "video");
            ExpectSameFrames(delivery->audio, expected.audio, "audio");
            ExpectSameFrames(delivery->subtitles, expected.subtitles, "subtitles");
            // The fixtures are expected to have no gaps, so a break reported here is a false alarm
            // of the filter. Real gaps are made in the next test.
            for (const GraphEvent& event : delivery->events)
                EXPECT_NE(event.code, kEventContinuityBreak);
            // The frames carry their stream's type and, from the first video frame on, its
            // PTS as the first video PTS.
            for (const TakenFrame& frame : delivery->video) {
                EXPECT_EQ(frame.facts.stream_type, s.videoType);
                EXPECT_EQ(frame.facts.first_video_pts, delivery->video.front().facts.pts);
            }
            if (!delivery->video.empty()) {
                // Holds for each video type, not just for H.264: the first delivered picture is
                // marked as key and as sync point.
                EXPECT_EQ(delivery->video.front().facts.key, 1);
                EXPECT_EQ(delivery->video.front().facts.sync_point, 1);
            }
            for (const TakenFrame& frame : delivery->audio)
                EXPECT_EQ(frame.facts.stream_type, s.audioType);
            for (const TakenFrame& frame : delivery->subtitles)
                EXPECT_EQ(frame.facts.stream_type, 0x8801);
        }
    }
}

// The continuity counter is the low four bits of the fourth byte of a 188-byte transport packet,
// so it runs from 0 to 15. Packet 2 has it in byte 2 * 188 + 3 = 379. The stream must begin on a
// packet boundary and contain the packet.
std::uint8_t CounterOf(const std::vector<std::uint8_t>& stream, std::uint32_t packet) {
    return stream[packet * 188u + 3] & 0x0F;
}

// A packet inside PES packet `index` of `pid` whose neighbours belong to the same PES
// packet, so that its loss shows as a continuity break.
std::optional<std::uint32_t> InnerPacket(const std::vector<std::uint8_t>& stream, std::uint16_t pid,
                                         std::size_t index) {
    const std::vector<ReferencePes> pes = ReassemblePes(stream, pid);
    // The start of the following PES packet marks the end of this one, so the last PES packet of a
    // stream cannot be used.
    if (index + 1 >= pes.size())
        return std::nullopt;
    std::vector<std::uint32_t> inside;
    for (std::uint32_t packet : PacketsOf(stream, pid)) {
        if (packet >= pes[index].first_packet && packet < pes[index + 1].first_packet)
            inside.push_back(packet);
    }
    // Three packets are needed so that the second has a neighbour on both sides. If the PID has
    // packets 40, 43, 47 and 52 and the next PES packet starts at 52, inside is 40, 43, 47 and the
    // result is 43. Packet 40, which starts the PES packet, is kept.
    if (inside.size() < 3)
        return std::nullopt;
    return inside[1];
}

TEST(FileSourceTest, LostPacketsDropTheirPesPacketsAndPostBreaks) {
    const std::vector<std::uint8_t> original = ReadBytes(test::FixturePath("h264_small.ts"));
    constexpr std::uint16_t kVideo = 0x100;
    constexpr std::uint16_t kAudio = 0x101;
    // The positions 10 and 3 are used again below for the broken packets, and 11 and 4 for the
    // frames after the gaps. Change them together.
    const std::optional<std::uint32_t> lostVideo = InnerPacket(original, kVideo, 10);
    const std::optional<std::uint32_t> lostAudio = InnerPacket(original, kAudio, 3);
    ASSERT_TRUE(lostVideo && lostAudio);

    // The stream as received with both packets lost.
    std::vector<std::uint8_t> damaged;
    // Copies whole packets, so the length of the fixture must be a multiple of 188.
    for (std::uint32_t packet = 0; packet * 188u < original.size(); ++packet) {
        if (packet == *lostVideo || packet == *lostAudio)
            continue;
        damaged.insert(damaged.end(), original.begin() + packet * 188,
                       original.begin() + (packet + 1) * 188);
    }
    ScratchFolder folder;
    WriteBytes(folder / "lost.ts", damaged);

    const std::optional<Delivery> delivery = Deliver(folder / "lost.ts", 0);
    ASSERT_TRUE(delivery);
    ASSERT_EQ(delivery->selection.video, kVideo);
    ASSERT_EQ(delivery->selection.audio, kAudio);

    // Worked out from the undamaged stream, with the two broken packets then taken out by hand, so
    // the result does not depend on how the reference reader treats a gap. They are found by PTS
    // because Expect may have trimmed the front, which shifts the positions. That needs a PTS that
    // no other packet of the same stream shares.
    ExpectedFrames expected = Expect(original, delivery->selection);
    const std::uint64_t brokenVideo = ReassemblePes(original, kVideo)[10].pts;
    const std::uint64_t brokenAudio = ReassemblePes(original, kAudio)[3].pts;
    std::erase_if(expected.video, [&](const ReferencePes& p) { return p.pts == brokenVideo; });
    std::erase_if(expected.audio, [&](const ReferencePes& p) { return p.pts == brokenAudio; });
    ExpectSameFrames(delivery->video, expected.video, "video");
    ExpectSameFrames(delivery->audio, expected.audio, "audio");

    // The frame after each gap carries the discontinuity flag, no other does.
    const std::uint64_t afterVideoGap = ReassemblePes(original, kVideo)[11].pts;
    const std::uint64_t afterAudioGap = ReassemblePes(original, kAudio)[4].pts;
    // Pairs hold pointers to the frame lists, which avoids copying all payloads into the
    // initializer list.
    for (const auto& [frames, flagged] :
         {std::pair{&delivery->video, afterVideoGap}, std::pair{&delivery->audio, afterAudioGap}}) {
        for (const TakenFrame& frame : *frames)
            EXPECT_EQ(frame.facts.discontinuity, frame.facts.pts == flagged ? 1 : 0);
    }

    std::vector<GraphEvent> breaks;
    for (const GraphEvent& event : delivery->events) {
        if (event.code == kEventContinuityBreak)
            breaks.push_back(event);
    }
    // The parameters are the counter after the gap, then the last one before it: losing the packet
    // with counter 7 gives 8 and 6, and losing 15 gives 0 and 14. The counters are read from the
    // packets directly beside the lost one in the file, so these must belong to the same PID.
    const GraphEvent videoBreak{kEventContinuityBreak, CounterOf(original, *lostVideo + 1),
                                CounterOf(original, *lostVideo - 1)};
    const GraphEvent audioBreak{kEventContinuityBreak, CounterOf(original, *lostAudio + 1),
                                CounterOf(original, *lostAudio - 1)};
    ASSERT_EQ(breaks.size(), 2u);
    // Either order is accepted, since the test does not fix which of the two gaps is reported
    // first.
    EXPECT_TRUE(breaks[0] == videoBreak || breaks[1] == videoBreak);
    EXPECT_TRUE(breaks[0] == audioBreak || breaks[1] == audioBreak);
}

TEST(FileSourceTest, StreamCutInsideAGroupStartsAtTheNextKeyPicture) {
    const std::vector<std::uint8_t> original = ReadBytes(test::FixturePath("h264_small.ts"));
    const std::vector<ReferencePes> video = ReassemblePes(original, 0x100);
    ASSERT_GT(video.size(), 30u);
    // From inside the sixth picture's PES packet on: the next key picture is the second IDR.
    const std::size_t cut = (video[5].first_packet + 1) * 188u;
    const std::vector<std::uint8_t> cutStream(original.begin() + static_cast<std::ptrdiff_t>(cut),
                                              original.end());
    ScratchFolder folder;
    WriteBytes(folder / "cut.ts", cutStream);

    const std::optional<Delivery> delivery = Deliver(folder / "cut.ts", 0);
    ASSERT_TRUE(delivery);
    // Computed from the cut stream, because that is all the filter gets to see.
    const ExpectedFrames expected = Expect(cutStream, delivery->selection);
    ASSERT_FALSE(expected.video.empty());
    // The search skips the first picture, so that an IDR at the very start is not found again. It
    // runs on the uncut stream and thereby checks that Expect starts at the intended picture, not
    // merely that filter and Expect agree.
    const auto secondKey = std::find_if(video.begin() + 1, video.end(), [](const ReferencePes& p) {
        return HasIdrSlice(p.payload);
    });
    ASSERT_NE(secondKey, video.end());
    EXPECT_EQ(expected.video.front().pts, secondKey->pts);
    ExpectSameFrames(delivery->video, expected.video, "video");
    ExpectSameFrames(delivery->audio, expected.audio, "audio");
    // Audio from before the first delivered picture was there, and was dropped.
    const std::vector<ReferencePes> allAudio = ReassemblePes(cutStream, 0x101);
    // These checks make sure that the audio rule was really put to use: the cut stream begins with
    // audio older than the key picture, and the first audio delivered is newer.
    ASSERT_FALSE(allAudio.empty());
    EXPECT_LT(allAudio.front().pts, secondKey->pts);
    ASSERT_FALSE(delivery->audio.empty());
    EXPECT_GT(delivery->audio.front().facts.pts, secondKey->pts);
}

}  // namespace
}  // namespace velvica::testing
