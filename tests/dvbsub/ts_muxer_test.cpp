// The encoder's transport streams: a stream of its own, and a subtitle PID added to an
// existing stream, read back by the demultiplexer.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "filter/demux/ts_demuxer.h"
#include "filter/demux/ts_packet.h"
#include "tests/media/fixture_path.h"
#include "tools/dvbsub_encoder/ts_muxer.h"

namespace velvica::dvbsub_encoder {
namespace {

// A file that cannot be opened gives empty Bytes and no exception, so a wrong fixture name shows
// up only in the checks that follow.
Bytes ReadFixture(const std::string& name) {
    std::ifstream file(test::FixturePath(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The run mode is set before the first buffer goes in. The stream is then fed in pieces of at most
// kChunkSize bytes, the last one as short as what remains.
void Scan(demux::CTsDemuxer& demuxer, const Bytes& ts) {
    demuxer.SetRunMode(demux::CTsDemuxer::kRunModeScanOnly);
    for (std::size_t at = 0; at < ts.size(); at += demux::CTsDemuxer::kChunkSize) {
        const std::size_t size =
            std::min<std::size_t>(demux::CTsDemuxer::kChunkSize, ts.size() - at);
        demuxer.ScanBuffer(ts.data() + at, static_cast<std::int32_t>(size));
    }
}

// The two packets are out of time order on purpose, 200000 before 150000, so that the tests can
// tell a writer that keeps the given order from one that sorts.
std::vector<SubtitlePes> SomePes() {
    SubtitlePes a;
    a.pts = 200000;
    a.page.payload = Bytes{0x20, 0x00, 0x0F, 0x80, 0x00, 0x01, 0x00, 0x00, 0xFF};
    SubtitlePes b = a;
    b.pts = 150000;
    // 9 + 300 = 309 payload bytes are more than the 184 that fit behind the 4-byte header of a
    // 188-byte packet.
    b.page.payload.insert(b.page.payload.begin() + 2, 300, 0x00);  // spans packets
    return {a, b};
}

// ExpectSubtitleStream repeats these values, so the two must change together. The page identifiers
// differ, 3 and 4, so that swapped fields are noticed.
SubtitleStream Stream(std::uint16_t pid) {
    SubtitleStream stream;
    stream.pid = pid;
    stream.entry.language = {'f', 'i', 'n'};
    stream.entry.subtitling_type = 0x20;
    stream.entry.composition_page_id = 3;
    stream.entry.ancillary_page_id = 4;
    return stream;
}

// PIDs and PTS of the PES packets of `pid`, in stream order.
std::vector<std::int64_t> PesPtsOf(const Bytes& ts, std::uint16_t pid) {
    std::vector<std::int64_t> pts;
    // Steps by whole packets from offset 0, so the stream's size must be a multiple of 188; the
    // callers assert that first.
    for (std::size_t at = 0; at < ts.size(); at += 188) {
        if (demux::PacketPid(ts.data() + at) != pid)
            continue;
        demux::PesHeaderInfo info{};
        // A new demultiplexer for each packet keeps state from earlier packets out of the result.
        demux::CTsDemuxer demuxer;
        // Packets that merely continue a PES packet do not have pes_start set and are passed over,
        // so a payload spread over several packets gives one PTS.
        if (demuxer.ParsePesPacket(ts.data(), static_cast<std::int32_t>(at), info) == S_OK &&
            info.pes_start)
            pts.push_back(info.pts);
    }
    return pts;
}

// The assertions in here return from this helper only; the calling test goes on after a failure.
void ExpectSubtitleStream(const demux::CTsDemuxer& demuxer, std::uint16_t pid) {
    const demux::StreamInfo* stream = demuxer.FindStream(pid);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->stream_type, 0x06);
    EXPECT_EQ(std::string(stream->language.data()), "fin");
    ASSERT_EQ(stream->subtitling.size(), 1u);
    EXPECT_EQ(std::string(stream->subtitling[0].language.data()), "fin");
    EXPECT_EQ(stream->subtitling[0].subtitling_type, 0x20);
    EXPECT_EQ(stream->subtitling[0].composition_page_id, 3);
    EXPECT_EQ(stream->subtitling[0].ancillary_page_id, 4);
}

TEST(DvbSubTsMuxerTest, WritesAStreamOfItsOwn) {
    const Bytes ts = WriteSubtitleTs(Stream(0x123), SomePes());
    ASSERT_EQ(ts.size() % 188, 0u);
    demux::CTsDemuxer demuxer;
    Scan(demuxer, ts);
    ASSERT_EQ(demuxer.ProgramCount(), 1);
    EXPECT_EQ(demuxer.Programs()[0].program_number, 1);
    ExpectSubtitleStream(demuxer, 0x123);
    ASSERT_EQ(demuxer.ServiceCount(), 1);
    EXPECT_EQ(std::string(demuxer.Services()[0].service_name.data()), "Velvica Subtitles");
    // The stream of its own keeps the order in which the packets were given, unlike
    // AddSubtitleStream, whose result is checked in time order further down.
    EXPECT_EQ(PesPtsOf(ts, 0x123), (std::vector<std::int64_t>{200000, 150000}));
}

TEST(DvbSubTsMuxerTest, AnalysesAnExistingStream) {
    const Bytes ts = ReadFixture("h264_small.ts");
    const TsInput input = AnalyseTs(ts, std::nullopt);
    ASSERT_EQ(input.error, "");
    // These numbers describe the fixture and must be renewed if the file is ever replaced.
    EXPECT_EQ(input.program_number, 201);
    EXPECT_EQ(input.pmt_pid, 0x1000);
    EXPECT_EQ(input.pcr_pid, 0x100);
    EXPECT_EQ(input.highest_stream_pid, 0x101);
    // The PTS is optional; it is asserted to be present before the next line reads it.
    ASSERT_TRUE(input.first_video_pts);
    EXPECT_GT(*input.first_video_pts, 0);
    EXPECT_TRUE(input.used_pids.contains(0x11));

    EXPECT_NE(AnalyseTs(ts, std::uint16_t{7}).error, "");
    // 100 bytes are less than one packet even though each has the sync value 0x47. The next input
    // has the length of a packet but no sync byte.
    EXPECT_NE(AnalyseTs(Bytes(100, 0x47), std::nullopt).error, "");
    EXPECT_NE(AnalyseTs(Bytes(188, 0x00), std::nullopt).error, "");
}

TEST(DvbSubTsMuxerTest, AddsAPidKeepingEveryOtherPacket) {
    const Bytes ts = ReadFixture("h264_small.ts");
    const TsInput input = AnalyseTs(ts, std::nullopt);
    std::string error;
    const Bytes out = AddSubtitleStream(ts, input, Stream(0x1FF), SomePes(), error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(out.size() % 188, 0u);

    // Apart from the PMT and the new PID, the packets are the input's, in order.
    auto others = [](const Bytes& stream) {
        Bytes kept;
        for (std::size_t at = 0; at < stream.size(); at += 188) {
            const std::uint16_t pid = demux::PacketPid(stream.data() + at);
            // The PMT has to change to announce the new stream, and the new PID has no counterpart
            // in the input, so both are left out before the comparison.
            if (pid != 0x1000 && pid != 0x1FF)
                kept.insert(kept.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                            stream.begin() + static_cast<std::ptrdiff_t>(at + 188));
        }
        return kept;
    };
    // The filter runs over both streams because the input carries PMT packets too. Equality of the
    // vectors covers content, order and number of packets.
    EXPECT_EQ(others(out), others(ts));

    demux::CTsDemuxer demuxer;
    Scan(demuxer, out);
    ASSERT_EQ(demuxer.ProgramCount(), 1);
    EXPECT_EQ(demuxer.StreamCount(0), 3);
    ExpectSubtitleStream(demuxer, 0x1FF);
    // In PTS order, whatever order they were given in.
    EXPECT_EQ(PesPtsOf(out, 0x1FF), (std::vector<std::int64_t>{150000, 200000}));

    // Every PMT packet is a valid section carrying the new stream, continuity kept.
    int pmt_packets = 0;
    // -1 means that no PMT packet was seen yet, as the first one has no predecessor to follow.
    int last_cc = -1;
    for (std::size_t at = 0; at < out.size(); at += 188) {
        const std::uint8_t* packet = out.data() + at;
        if (demux::PacketPid(packet) != 0x1000)
            continue;
        ++pmt_packets;
        if (last_cc >= 0) {
            // The counter has four bits and wraps: after 15 comes (15 + 1) % 16 = 0.
            EXPECT_EQ(demux::ContinuityCounter(packet), (last_cc + 1) % 16);
        }
        last_cc = demux::ContinuityCounter(packet);
        // Skips the 4-byte packet header and the one-byte pointer field, which relies on the
        // section starting right there.
        const std::uint8_t* section = packet + 5;
        // The section length is a 12-bit number spread over two bytes and counts what follows the
        // first three. With 0xB0 and 0x17 it is 23, so the section has 26 bytes.
        const std::size_t length = 3 + (((section[1] & 0x0F) << 8) | section[2]);
        // Running this CRC over a section together with its own stored CRC leaves 0 when the
        // section is intact.
        EXPECT_EQ(Crc32Mpeg(section, length), 0u);
    }
    // Also proves that the loop found PMT packets at all; without any, the checks inside it would
    // pass unseen.
    EXPECT_GT(pmt_packets, 5);
}

TEST(DvbSubTsMuxerTest, RefusesAPidInUse) {
    const Bytes ts = ReadFixture("h264_small.ts");
    const TsInput input = AnalyseTs(ts, std::nullopt);
    std::string error;
    // 0x101 is the highest stream PID that the analysis reports for this fixture. The refusal
    // gives an empty stream as well as the message.
    EXPECT_TRUE(AddSubtitleStream(ts, input, Stream(0x101), SomePes(), error).empty());
    EXPECT_NE(error.find("already in use"), std::string::npos);
}

}  // namespace
}  // namespace velvica::dvbsub_encoder
