// PES headers in header mode (start, time stamp, payload offset, announced length) and the
// probing of streams from their first PES packets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/demux/pes_header.h"
#include "filter/demux/ts_demuxer.h"
#include "tests/demux/ts_builder.h"

namespace velvica::demux {
namespace {

using testing::Bytes;
using testing::TsStream;

// The PAT names this PID and the PMT section is sent on it, so Tables uses the one constant for
// both.
constexpr std::uint16_t kPmtPid = 0x1000;

// Builds the first packet of a PES: the header from pes, cut or padded to exactly the room that
// the adaptation field leaves. With adaptation set to 178 only 5 header bytes fit, which is how
// the cut-header case is made.
Bytes StartPacket(const testing::PesLayout& pes, std::optional<std::uint8_t> adaptation = {}) {
    testing::PacketSpec layout;
    layout.pid = 0x100;
    layout.unit_start = true;
    layout.adaptation = adaptation;
    layout.payload = testing::PesHeader(pes);
    // The adaptation length doesn't count its own length byte, hence the extra 1: a length of 20
    // takes 21 bytes and leaves 163 of the 184.
    const std::size_t room = 184 - (adaptation ? 1 + *adaptation : 0);
    // A header longer than the packet is truncated instead of spilling over; the 255 stuffing
    // bytes alone exceed the 184 available.
    if (layout.payload.size() > room)
        layout.payload.resize(room);
    layout.payload.resize(room, 0x55);
    return testing::Packet(layout);
}

TEST(PesHeader, HeaderModeCases) {
    struct Case {
        const char* name;
        Bytes packet;
        HRESULT result;
        bool pes_start;
        bool pts_present;
        std::int64_t pts;
        // Includes the 4-byte transport header; the check adds 188 because the packet is the
        // second one in its chunk.
        std::int32_t payload_offset;  // within the packet
        std::uint16_t pes_payload_length;
    };
    testing::PesLayout pts_dts;
    // Needs bit 32, so a time stamp read into 32 bits would fail. The DTS differs from it, which
    // shows up a parser that reports the wrong one of the two.
    pts_dts.pts = 0x123456789;
    pts_dts.dts = 0x023456780;
    testing::PesLayout pts_only;
    // The largest value that 33 bits can hold, with every PTS bit set.
    pts_only.pts = 0x1FFFFFFFF;
    // PES_packet_length counts from the byte after the length field, so 3 flag and length bytes
    // and 5 PTS bytes come off: 192 bytes of payload are expected.
    pts_only.packet_length = 200;
    pts_only.stream_id = 0xC0;
    testing::PesLayout none;
    testing::PesLayout stuffed;
    stuffed.stuffing = 255;
    testing::PesLayout too_short;
    too_short.pts = 90000;
    // The header takes 3 + 5 = 8 of these bytes, so a plain subtraction gives -4, or 65532 in the
    // 16-bit field. The case expects 0, with the PTS and payload offset still read normally.
    too_short.packet_length = 4;  // less than its own header

    const auto with = [](testing::PacketSpec layout) { return testing::Packet(layout); };
    testing::PacketSpec continuation;
    continuation.pid = 0x100;
    continuation.adaptation = 10;
    continuation.payload.assign(184 - 11, 0x00);
    continuation.payload[0] = 0x00;
    continuation.payload[2] = 0x01;  // a start code in a continuation is not a PES start
    testing::PacketSpec no_payload;
    no_payload.pid = 0x100;
    no_payload.unit_start = true;
    // The length byte and 183 more fill all 184 bytes after the transport header. The specs copied
    // from this one keep the PID and unit start and vary only how the payload goes missing.
    no_payload.adaptation = 183;
    testing::PacketSpec reserved = no_payload;
    reserved.adaptation.reset();
    reserved.control = 0;
    testing::PacketSpec adaptation_past_end = no_payload;  // control 3, length 183: no payload
    adaptation_past_end.control = 3;
    testing::PacketSpec one_byte = no_payload;  // control 3, one payload byte
    // 1 + 182 bytes of adaptation field leave only the byte at offset 187. That is too little for
    // a three-byte start code prefix, so the packet parses but is not a PES start.
    one_byte.adaptation = 182;
    one_byte.payload = {0x00};
    testing::PacketSpec no_prefix;
    no_prefix.pid = 0x100;
    no_prefix.unit_start = true;
    no_prefix.payload = {0x00, 0x00, 0x02, 0xE0};

    // Offsets are written as sums: 4 for the transport header, then the adaptation field with its
    // length byte, 9 for the fixed PES header, and 5 or 10 for the time stamps. A header that runs
    // beyond the packet gives 188, the packet end, and is still reported as a start.
    const Case cases[] = {
        {"PTS and DTS", StartPacket(pts_dts), S_OK, true, true, 0x123456789, 4 + 9 + 10, 0},
        {"PTS only, bounded", StartPacket(pts_only), S_OK, true, true, 0x1FFFFFFFF, 4 + 9 + 5,
         200 - 3 - 5},
        {"no PTS", StartPacket(none), S_OK, true, false, 0, 4 + 9, 0},
        {"PTS after an adaptation field", StartPacket(pts_dts, 20), S_OK, true, true, 0x123456789,
         4 + 21 + 9 + 10, 0},
        {"continuation after an adaptation field", with(continuation), S_OK, false, false, 0,
         4 + 11, 0},
        {"adaptation field only", with(no_payload), E_FAIL, false, false, 0, 0, 0},
        {"reserved adaptation_field_control", with(reserved), E_FAIL, false, false, 0, 0, 0},
        {"adaptation field filling the packet", with(adaptation_past_end), E_FAIL, false, false, 0,
         0, 0},
        {"unit start with one payload byte", with(one_byte), S_OK, false, false, 0, 187, 0},
        {"unit start without start code prefix", with(no_prefix), S_OK, false, false, 0, 4, 0},
        {"header stuffing past the packet end", StartPacket(stuffed), S_OK, true, false, 0, 188, 0},
        {"PES_packet_length shorter than the header", StartPacket(too_short), S_OK, true, true,
         90000, 4 + 14, 0},
        {"fixed header cut by the packet end", StartPacket(pts_dts, 178), S_OK, true, false, 0, 188,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The packet sits second in its chunk; offsets are chunk offsets.
        Bytes chunk(188, 0x00);
        testing::AppendBytes(chunk, c.packet);
        PesHeaderInfo info{};
        // A new demuxer for each case keeps state from one row out of the next.
        CTsDemuxer demuxer;
        ASSERT_EQ(demuxer.ParsePesPacket(chunk.data(), 188, info), c.result);
        if (c.result != S_OK) {
            // On failure only the offset is checked, and it must still read as 0; it is not
            // rebased to the packet's position in the chunk.
            EXPECT_EQ(info.payload_offset, 0);
            continue;
        }
        EXPECT_EQ(info.pes_start, c.pes_start);
        EXPECT_EQ(info.pts_present, c.pts_present);
        EXPECT_EQ(info.pts, c.pts);
        EXPECT_EQ(info.payload_offset, 188 + c.payload_offset);
        EXPECT_EQ(info.pes_payload_length, c.pes_payload_length);
    }
}

// --- Probing -------------------------------------------------------------------------------

// An MPEG-2 sequence header with its extension, a GOP header, a picture header and a picture
// coding extension (frame picture, top field first).
Bytes MpegVideoHeaders(int width, int height, std::uint8_t aspect_code) {
    // Width and height are packed as 12 bits each, so both must stay below 4096: 720x576 gives the
    // bytes 2D 02 40. The low nibble 3 beside the aspect code is the frame rate code for 25 frames
    // per second. The picture coding extension must stay last, since one test patches its final
    // two bytes by counting back from the end.
    return {0x00, 0x00, 0x01, 0xB3, static_cast<std::uint8_t>(width >> 4),
            static_cast<std::uint8_t>(((width & 0x0F) << 4) | (height >> 8)),
            static_cast<std::uint8_t>(height), static_cast<std::uint8_t>((aspect_code << 4) | 3),
            0x12, 0x34, 0x5F, 0xFC,
            // sequence extension: Main profile, Main level, interlaced, 4:2:0
            0x00, 0x00, 0x01, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00,
            // group of pictures
            0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00,
            // picture header: I picture
            0x00, 0x00, 0x01, 0x00, 0x00, 0x08, 0xFF, 0xF8,
            // picture coding extension: frame picture, top field first
            0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xF3, 0x80, 0x00};
}

// The fill byte is never zero, so filler cannot complete a start code by itself; it holds no AC-3
// or MPEG audio sync word either.
Bytes Filler(std::size_t size) {
    return Bytes(size, 0x55);
}

// PAT, PMT (one program, the given streams) as one stream.
TsStream Tables(const std::vector<testing::PmtStream>& streams) {
    // The PAT goes first because it tells the demuxer which PID carries the PMT. Program number 1
    // has to match in both sections.
    TsStream stream;
    stream.AddSection(0, testing::PatSection({{1, kPmtPid}}))
        .AddSection(kPmtPid, testing::PmtSection(1, 0x1FFF, streams));
    return stream;
}

// Splits es into the transport packets of one PES with a PTS. Element 0 is the unit start packet,
// and cc is the continuity counter to start from.
std::vector<Bytes> VideoPes(std::uint16_t pid, const Bytes& es, std::uint8_t cc = 0) {
    testing::PesLayout layout;
    layout.pts = 90000;
    return testing::PesPackets(pid, layout, es, cc);
}

// Joins the packets into one buffer and scans it in a single call. A failed ASSERT here leaves
// only this helper, so the calling test still runs on.
void ScanPackets(CTsDemuxer& demuxer, const std::vector<Bytes>& packets) {
    TsStream stream;
    stream.Add(packets);
    ASSERT_TRUE(demuxer.ScanBuffer(stream.data(), stream.size()));
}

TEST(StreamProbe, PacketWithoutPayloadOrUnknownStreamFails) {
    CTsDemuxer demuxer;
    demuxer.SetRunMode(CTsDemuxer::kRunModeScanOnly);
    // The tables must be scanned before any probing call, as they create the one program and one
    // stream that the index arguments refer to.
    const TsStream tables = Tables({{0x02, 0x100, {}}});
    ASSERT_TRUE(demuxer.ScanBuffer(tables.data(), tables.size()));
    testing::PacketSpec adaptation_only;
    adaptation_only.pid = 0x100;
    adaptation_only.adaptation = 183;
    adaptation_only.control = 2;
    const Bytes packet = testing::Packet(adaptation_only);
    EXPECT_EQ(demuxer.ParsePesPacket(packet.data(), 0, 0, 0), E_FAIL);
    const Bytes start = VideoPes(0x100, Filler(100))[0];
    EXPECT_EQ(demuxer.ParsePesPacket(start.data(), 0, 0, 0), S_OK);
    // The same packet succeeded just above, so this failure and the next two come from the indices
    // alone: 1 is past the only entry, and -1 is below the first.
    EXPECT_EQ(demuxer.ParsePesPacket(start.data(), 0, 0, 1), E_FAIL);
    EXPECT_EQ(demuxer.ParsePesPacket(start.data(), 0, 1, 0), E_FAIL);
    EXPECT_EQ(demuxer.ParsePesPacket(start.data(), 0, -1, 0), E_FAIL);
}

TEST(StreamProbe, PrivateStreamDeclaredAc3ReadsAsAc3AfterItsFirstPesStart) {
    CTsDemuxer demuxer;
    demuxer.SetRunMode(CTsDemuxer::kRunModeScanOnly);
    const TsStream tables = Tables({{0x06, 0x101, testing::Ac3Descriptor()}});
    ASSERT_TRUE(demuxer.ScanBuffer(tables.data(), tables.size()));
    // The descriptor alone does not change the type; the PMT value stays until a PES start
    // arrives.
    ASSERT_EQ(demuxer.Programs()[0].streams[0].stream_type, 0x06);

    testing::PesLayout audio;
    audio.stream_id = 0xBD;
    audio.pts = 1000;
    const auto packets = testing::PesPackets(0x101, audio, Filler(400));
    // The second packet is deliberately scanned before the first, to separate the effect of a
    // continuation from that of a start.
    ScanPackets(demuxer, {packets[1]});  // a continuation changes nothing
    EXPECT_EQ(demuxer.Programs()[0].streams[0].stream_type, 0x06);
    ScanPackets(demuxer, {packets[0]});
    EXPECT_EQ(demuxer.Programs()[0].streams[0].stream_type, 0x81);
    EXPECT_FALSE(demuxer.Programs()[0].streams[0].probed);  // no 0B 77: no header taken
}

TEST(StreamProbe, Mpeg2SequenceHeaderInTheMiddleOfTheFirstPesIsFoundAtTheNextPesStart) {
    CTsDemuxer demuxer;
    demuxer.SetRunMode(CTsDemuxer::kRunModeScanOnly);
    const TsStream tables = Tables({{0x02, 0x100, {}}});
    ASSERT_TRUE(demuxer.ScanBuffer(tables.data(), tables.size()));

    // With the 14-byte PES header the sequence header begins at byte 1014, in the sixth packet
    // (bytes 920 to 1103). The start packet therefore holds nothing to probe.
    Bytes first = Filler(1000);
    testing::AppendBytes(first, MpegVideoHeaders(720, 576, 3));
    testing::AppendBytes(first, Filler(600));
    const auto pes1 = VideoPes(0x100, first);
    // Makes sure the PES goes on after the sixth packet, which carries the headers.
    ASSERT_GT(pes1.size(), 6u);
    ScanPackets(demuxer, pes1);
    // The headers have been received by now, but the gathered bytes are searched only when the
    // next PES starts.
    EXPECT_FALSE(demuxer.Programs()[0].streams[0].probed);

    // Contains no headers itself; its unit start ends the first PES and triggers the search. The
    // counter carries on from the packets already sent.
    ScanPackets(demuxer, VideoPes(0x100, Filler(300), static_cast<std::uint8_t>(pes1.size())));
    const StreamInfo& video = demuxer.Programs()[0].streams[0];
    ASSERT_TRUE(video.probed);
    EXPECT_EQ(video.width, 720);
    EXPECT_EQ(video.height, 576);
    EXPECT_EQ(video.aspect_x, 16);
    EXPECT_EQ(video.aspect_y, 9);
    // One field at 50 fields per second is 20 ms, or 200000 units of 100 ns.
    EXPECT_EQ(video.field_duration_num, 200000);
    EXPECT_EQ(video.field_duration_den, 1);
    EXPECT_TRUE(demuxer.AreTablesComplete());
}

TEST(StreamProbe, HeadersInTheStartPacketProbeAtOnce) {
    CTsDemuxer demuxer;
    demuxer.SetRunMode(CTsDemuxer::kRunModeScanOnly);
    const TsStream tables = Tables({{0x01, 0x100, {}}, {0x02, 0x101, {}}});
    ASSERT_TRUE(demuxer.ScanBuffer(tables.data(), tables.size()));
    Bytes es = MpegVideoHeaders(352, 288, 2);
    testing::AppendBytes(es, Filler(1000));
    // Only the start packet is sent. The 14-byte PES header and 47 bytes of video headers fit in
    // it, so no later PES start is needed.
    ScanPackets(demuxer, {VideoPes(0x101, es)[0]});
    EXPECT_TRUE(demuxer.Programs()[0].streams[1].probed);
    EXPECT_EQ(demuxer.Programs()[0].streams[1].width, 352);
    EXPECT_FALSE(demuxer.Programs()[0].streams[0].probed);
}

TEST(StreamProbe, EachVideoStreamGathersItsOwnPes) {
    // Two MPEG-2 streams whose headers sit in the middle of their first PES packets, their
    // packets interleaved: each is probed with its own picture size.
    CTsDemuxer demuxer;
    demuxer.SetRunMode(CTsDemuxer::kRunModeScanOnly);
    const TsStream tables = Tables({{0x02, 0x100, {}}, {0x02, 0x200, {}}});
    ASSERT_TRUE(demuxer.ScanBuffer(tables.data(), tables.size()));

    // In both streams the headers straddle a packet boundary: bytes 514 to 560 across 552 here,
    // and 714 to 760 across 736 in the other. Once interleaved, a packet of the other stream falls
    // into the gap, so a shared gathering buffer would tear the headers apart.
    Bytes a = Filler(500);
    testing::AppendBytes(a, MpegVideoHeaders(720, 576, 2));
    testing::AppendBytes(a, Filler(500));
    Bytes b = Filler(700);
    testing::AppendBytes(b, MpegVideoHeaders(480, 270, 3));
    testing::AppendBytes(b, Filler(300));
    const auto pes_a = VideoPes(0x100, a);
    const auto pes_b = VideoPes(0x200, b);
    std::vector<Bytes> interleaved;
    for (std::size_t i = 0; i < std::max(pes_a.size(), pes_b.size()); ++i) {
        if (i < pes_a.size())
            interleaved.push_back(pes_a[i]);
        if (i < pes_b.size())
            interleaved.push_back(pes_b[i]);
    }
    // A further PES start on each PID ends that stream's gathering and sets off its search.
    interleaved.push_back(VideoPes(0x100, Filler(10), 15)[0]);
    interleaved.push_back(VideoPes(0x200, Filler(10), 15)[0]);
    ScanPackets(demuxer, interleaved);

    const auto& streams = demuxer.Programs()[0].streams;
    ASSERT_TRUE(streams[0].probed);
    ASSERT_TRUE(streams[1].probed);
    EXPECT_EQ(streams[0].width, 720);
    EXPECT_EQ(streams[0].aspect_x, 4);
    EXPECT_EQ(streams[1].width, 480);
    EXPECT_EQ(streams[1].height, 270);
    EXPECT_EQ(streams[1].aspect_x, 16);
}

TEST(StreamProbe, PesLongerThanTheProbeBufferIsGivenUpWithoutSearch) {
    CTsDemuxer demuxer;
    demuxer.SetRunMode(CTsDemuxer::kRunModeScanOnly);
    const TsStream tables = Tables({{0x02, 0x100, {}}});
    ASSERT_TRUE(demuxer.ScanBuffer(tables.data(), tables.size()));

    // The headers lie near the front, well before the buffer runs out, so finding nothing shows
    // that the whole PES is dropped, not just its tail.
    Bytes huge = Filler(2000);
    testing::AppendBytes(huge, MpegVideoHeaders(720, 576, 3));
    testing::AppendBytes(huge, Filler(520000));
    ScanPackets(demuxer, VideoPes(0x100, huge));
    ScanPackets(demuxer, VideoPes(0x100, Filler(300)));
    EXPECT_FALSE(demuxer.Programs()[0].streams[0].probed);

    // Probing goes on with the next PES packet.
    Bytes next = Filler(400);
    // The width differs from the 720 of the dropped PES, so the final check also proves which PES
    // the result came from. At byte 414 these headers miss the start packet, so one more PES start
    // has to follow.
    testing::AppendBytes(next, MpegVideoHeaders(544, 576, 2));
    ScanPackets(demuxer, VideoPes(0x100, next));
    ScanPackets(demuxer, VideoPes(0x100, Filler(300)));
    ASSERT_TRUE(demuxer.Programs()[0].streams[0].probed);
    EXPECT_EQ(demuxer.Programs()[0].streams[0].width, 544);
}

TEST(StreamProbe, UnitStartWithoutStartCodeIsIgnored) {
    CTsDemuxer demuxer;
    demuxer.SetRunMode(CTsDemuxer::kRunModeScanOnly);
    const TsStream tables = Tables({{0x02, 0x100, {}}});
    ASSERT_TRUE(demuxer.ScanBuffer(tables.data(), tables.size()));
    // Complete video headers follow the wrong prefix in the same packet, so they would be found if
    // the payload were searched without checking for a PES start.
    Bytes payload{0x00, 0x00, 0x02};
    testing::AppendBytes(payload, MpegVideoHeaders(720, 576, 3));
    ScanPackets(demuxer, {testing::Packet(0x100, true, payload)});
    EXPECT_FALSE(demuxer.Programs()[0].streams[0].probed);
}

TEST(StreamProbe, OnlyTheFirst50StreamsOfAProgramAreProbedForVideo) {
    std::vector<testing::PmtStream> streams;
    for (std::uint16_t i = 0; i < 51; ++i)
        streams.push_back({0x02, static_cast<std::uint16_t>(0x100 + i), {}});
    CTsDemuxer demuxer;
    demuxer.SetRunMode(CTsDemuxer::kRunModeScanOnly);
    const TsStream tables = Tables(streams);
    ASSERT_TRUE(demuxer.ScanBuffer(tables.data(), tables.size()));
    // All 51 streams are listed; the limit applies to probing, not to the table.
    ASSERT_EQ(demuxer.StreamCount(0), 51);
    const Bytes es = MpegVideoHeaders(720, 576, 2);
    // Indices 49 and 50 are the 50th and 51st streams, on either side of the limit. Each gets its
    // headers whole in one start packet.
    ScanPackets(demuxer, {VideoPes(0x100 + 49, es)[0], VideoPes(0x100 + 50, es)[0]});
    EXPECT_TRUE(demuxer.Programs()[0].streams[49].probed);
    EXPECT_FALSE(demuxer.Programs()[0].streams[50].probed);
}

TEST(StreamProbe, PlayTimeAnalysisTakesOverTheSelectedStreamsProbeResults) {
    // The stream's first picture is a frame shown for three fields (progressive_frame and
    // repeat_first_field in an interlaced sequence). A later PES packet whose picture has no
    // coding extension counts the fields recorded while probing, once the stream is selected.
    Bytes es = MpegVideoHeaders(720, 576, 2);
    // These two bytes are the end of the picture coding extension, so they must be patched before
    // filler is appended.
    es[es.size() - 2] = 0x82;  // top_field_first, repeat_first_field
    es[es.size() - 1] = 0x80;  // progressive_frame
    testing::AppendBytes(es, Filler(100));
    const Bytes picture_only{0x00, 0x00, 0x01, 0x00, 0x00, 0x08, 0xFF, 0xF8, 0x55, 0x55};

    for (bool select : {false, true}) {
        SCOPED_TRACE(select);
        CTsDemuxer demuxer;
        demuxer.SetRunMode(CTsDemuxer::kRunModeScanOnly);
        const TsStream tables = Tables({{0x02, 0x100, {}}});
        ASSERT_TRUE(demuxer.ScanBuffer(tables.data(), tables.size()));
        ScanPackets(demuxer, {VideoPes(0x100, es)[0]});
        ASSERT_TRUE(demuxer.Programs()[0].streams[0].probed);
        EXPECT_EQ(demuxer.Programs()[0].streams[0].scan_type, 1);  // progressive frame

        if (select)
            demuxer.SelectVideoStream(0x100);
        MpegVideoPesInfo info{};
        demuxer.AnalyzeMpegVideo(picture_only.data(), picture_only.size(), info);
        // Without a selection the count is the ordinary 2 fields of a frame; with one, the 3
        // fields recorded by the probe are carried over.
        EXPECT_EQ(info.fields, select ? 3 : 2);
        EXPECT_TRUE(info.key);
    }
}

TEST(StreamProbe, MpegAudioIsProbedFromItsPesStart) {
    CTsDemuxer demuxer;
    demuxer.SetRunMode(CTsDemuxer::kRunModeScanOnly);
    const TsStream tables = Tables({{0x03, 0x101, testing::LanguageDescriptor("eng")}});
    ASSERT_TRUE(demuxer.ScanBuffer(tables.data(), tables.size()));
    // An audio stream that has not been probed yet is enough to keep the tables incomplete.
    EXPECT_FALSE(demuxer.AreTablesComplete());

    testing::PesLayout audio;
    audio.stream_id = 0xC0;
    audio.pts = 1000;
    // MPEG-1 Layer II, 192 kbit/s, 48 kHz, joint stereo, after a few bytes of junk.
    Bytes es{0x12, 0x34, 0xFF, 0xFD, 0xA4, 0x44};
    testing::AppendBytes(es, Filler(300));
    ScanPackets(demuxer, testing::PesPackets(0x101, audio, es));
    const StreamInfo& stream = demuxer.Programs()[0].streams[0];
    ASSERT_TRUE(stream.probed);
    EXPECT_EQ(stream.layer, 2);
    EXPECT_EQ(stream.version, 3);
    EXPECT_EQ(stream.sample_rate, 48000u);
    EXPECT_EQ(stream.channels, 2);
    // Not the 192 kbit/s of the coded stream: 48000 samples x 2 channels x 16 bits gives 1536
    // kbit/s.
    EXPECT_EQ(stream.audio_bit_rate, 1536u);
    EXPECT_TRUE(demuxer.AreTablesComplete());
}

}  // namespace
}  // namespace velvica::demux
