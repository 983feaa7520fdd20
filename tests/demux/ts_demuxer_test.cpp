// ScanBuffer: the first-chunk test and rejection, packets found again after damage inside a
// chunk, the play-mode time and byte limits, when the tables count as complete, the real fixture
// streams, and that nothing is allocated per packet once the tables are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "filter/demux/ts_demuxer.h"
#include "tests/demux/allocation_counter.h"
#include "tests/demux/ts_builder.h"

namespace velvica::demux {
namespace {

using testing::Bytes;
using testing::TsStream;

// Builds MPEG transport streams in memory, or reads fixture files, feeds them to a CTsDemuxer
// through ScanBuffer and checks what it then reports about tables, streams and services. The
// ScanBuffer tests draw on two table sets: one whose only stream needs no probing, so the scan can
// finish on the tables alone, and one whose audio stream stays unprobed, so the scan stays open
// unless a limit ends it. Run mode, source kind, byte limit and tick source are set before the
// first ScanBuffer call. The allocation tests that use a demuxer start counting only after the
// tables have been read.
constexpr std::uint16_t kPmtPid = 0x1000;

// The SDT goes last and fills one packet: a later test cuts off the final 188 bytes to get the PAT
// and PMT without it.
TsStream SubtitleOnlyTables() {
    TsStream stream;
    stream.AddSection(0, testing::PatSection({{1, kPmtPid}}))
        .AddSection(
            kPmtPid,
            testing::PmtSection(
                1, 0x100, {{0x06, 0x103, testing::SubtitlingDescriptor({{"fin", 0x10, 1, 2}})}}))
        .AddSection(0x11, testing::SdtSection({{1, testing::ServiceDescriptor(1, "P", "S")}}));
    return stream;
}

// Has no SDT and no packets on PID 0x101, so the audio stream is listed but cannot be probed.
// Tests send an SDT in a later chunk and use IsServiceFound to see whether that chunk was parsed.
TsStream AudioTables() {
    TsStream stream;
    stream.AddSection(0, testing::PatSection({{1, kPmtPid}}))
        .AddSection(kPmtPid, testing::PmtSection(
                                 1, 0x101, {{0x03, 0x101, testing::LanguageDescriptor("eng")}}));
    return stream;
}

// PID 0x1FFF marks null packets in a transport stream: they have a valid sync byte and keep the
// 188-byte grid, but bring no table nearer. They serve as a good first chunk, as filler and as a
// way to use up bytes.
Bytes NullPackets(std::size_t count) {
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i)
        testing::AppendBytes(bytes, testing::Packet(0x1FFF, false, {}));
    return bytes;
}

TEST(ScanBuffer, FirstChunkTest) {
    struct Case {
        const char* name;
        Bytes chunk;
        bool play_result;  // and tables complete, rejected in play mode
        bool scan_finds_pat;
    };
    const Bytes tables = SubtitleOnlyTables().bytes();
    // Each use breaks one condition only. With 4 and 184 the added bytes make 188, so the length
    // still fits and just the start is wrong; with 0 and 100 the start is right and just the
    // length is wrong.
    const auto shifted = [&](std::size_t junk, std::size_t tail) {
        Bytes chunk(junk, 0x00);
        testing::AppendBytes(chunk, tables);
        chunk.resize(chunk.size() + tail, 0x00);
        return chunk;
    };
    // Clears the sync byte of each packet and leaves the length a multiple of 188, so only the
    // missing sync can cause the rejection.
    Bytes no_sync = tables;
    for (std::size_t i = 0; i < no_sync.size(); i += 188)
        no_sync[i] = 0x00;
    const Case cases[] = {
        {"sync at 0, whole packets", tables, true, true},
        {"sync at 4, length a multiple of 188", shifted(4, 184), false, true},
        {"sync at 0, trailing partial packet", shifted(0, 100), false, true},
        {"no sync byte in the first 188 bytes", no_sync, false, false},
        {"empty chunk", Bytes{}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTsDemuxer play;
        EXPECT_EQ(play.ScanBuffer(c.chunk.data(), static_cast<std::int32_t>(c.chunk.size())),
                  c.play_result);
        EXPECT_EQ(play.IsRejected(), !c.play_result);
        // A rejection also ends the scan, so a caller that loops until the tables are complete
        // stops in both cases and has to ask IsRejected which one it was.
        EXPECT_EQ(play.AreTablesComplete(), true);  // complete: parsed, or rejected
        if (!c.play_result) {
            EXPECT_TRUE(play.PatEntries().empty());
        }

        // Scan-only mode parses the rejected chunk from its first sync byte; the next call
        // returns false.
        CTsDemuxer scan;
        scan.SetRunMode(CTsDemuxer::kRunModeScanOnly);
        // In scan-only mode the first call succeeds even for the empty chunk. The verdict on that
        // chunk shows only in the next call, which returns false for a bad first chunk although
        // its own data is well formed.
        EXPECT_TRUE(scan.ScanBuffer(c.chunk.data(), static_cast<std::int32_t>(c.chunk.size())));
        EXPECT_EQ(scan.IsPatComplete(), c.scan_finds_pat);
        EXPECT_EQ(scan.ScanBuffer(tables.data(), static_cast<std::int32_t>(tables.size())),
                  c.play_result);
    }
}

// The audio stream keeps the scan open, so the odd chunk really reaches an unfinished scan. Its
// 1000 bytes are five packets and 60 bytes with no sync byte, which would be rejected as a first
// chunk; a null pointer with length 0 is accepted here too.
TEST(ScanBuffer, LaterChunksAreNotTested) {
    CTsDemuxer demuxer;
    const TsStream tables = AudioTables();
    ASSERT_TRUE(demuxer.ScanBuffer(tables.data(), tables.size()));
    Bytes odd(1000, 0x00);
    EXPECT_TRUE(demuxer.ScanBuffer(odd.data(), static_cast<std::int32_t>(odd.size())));
    EXPECT_TRUE(demuxer.ScanBuffer(nullptr, 0));
    EXPECT_FALSE(demuxer.IsRejected());
}

// Damage inside a later chunk moves the packets off their grid; the scan finds the sync bytes
// again and reads the tables that follow, and never parses a packet cut short, whose 188
// bytes would end in foreign bytes.
TEST(ScanBuffer, PacketsAreFoundAgainAfterDamageInsideAChunk) {
    const Bytes tables = SubtitleOnlyTables().bytes();
    const Bytes null = NullPackets(1);
    // A PAT packet naming another program, cut short inside its program loop: read whole, its
    // section would take the next packet's bytes as program entries.
    const Bytes otherPat = testing::SectionPackets(0, testing::PatSection({{9, 0x1FF0}}))[0];
    // The filler runs from 0x50 to 0xB4 (0x50 + 100) and so never contains 0x47; sync bytes appear
    // only at the offsets in syncAt.
    const auto garbage = [](std::size_t size, std::initializer_list<std::size_t> syncAt) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(0x50 + i % 101);
        for (std::size_t at : syncAt)
            bytes[at] = 0x47;
        return bytes;
    };
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts)
            testing::AppendBytes(all, part);
        return all;
    };
    struct Case {
        const char* name;
        Bytes chunk;
    };
    // The damaged lengths are no multiples of 188 (100 bytes left of a null packet, 333 = 188 +
    // 145, 500 = 2 * 188 + 124, and 14), so the tables behind them sit off the old grid. The false
    // sync bytes at 10 and 198 are exactly one packet apart, so a look one packet ahead of the
    // first finds a sync byte again.
    const Case cases[] = {
        {"chunk starts inside a packet", join({Bytes(null.begin() + 88, null.end()), tables})},
        {"garbage run", join({NullPackets(2), garbage(333, {}), tables})},
        {"false sync bytes in the garbage",
         join({NullPackets(2), garbage(500, {10, 198}), tables})},
        {"packet cut short",
         join({NullPackets(2), Bytes(otherPat.begin(), otherPat.begin() + 14), tables})},
        {"damaged sync byte",
         [&] {
             Bytes chunk = join({NullPackets(2), tables});
             // Offset 188 is the second null packet, so its loss costs no table, and the tables
             // still start on the grid at 376.
             chunk[188] = 0x46;
             return chunk;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTsDemuxer demuxer;
        // Three good packets take the first-chunk test, so the damage falls into a later chunk,
        // which must not be rejected for it.
        const Bytes first = NullPackets(3);
        ASSERT_TRUE(demuxer.ScanBuffer(first.data(), static_cast<std::int32_t>(first.size())));
        EXPECT_TRUE(demuxer.ScanBuffer(c.chunk.data(), static_cast<std::int32_t>(c.chunk.size())));
        EXPECT_FALSE(demuxer.IsRejected());
        EXPECT_TRUE(demuxer.AreTablesComplete());
        // Exactly one entry, for program 1: had the cut PAT packet been parsed, program 9 could
        // show up here.
        ASSERT_EQ(demuxer.PatEntries().size(), 1u);
        EXPECT_EQ(demuxer.PatEntries()[0].program_number, 1);
        EXPECT_EQ(demuxer.PatEntries()[0].pmt_pid, kPmtPid);
        EXPECT_EQ(demuxer.ProgramCount(), 1);
        // The SDT is the last packet of the chunk, so finding the service shows that the scan held
        // the new grid to the end.
        EXPECT_TRUE(demuxer.IsServiceFound());
    }
}

TEST(ScanBuffer, TablesCompleteWhenEverythingIsParsedAndNothingIsLeftToProbe) {
    // A DVB subtitle stream is listed but not selectable, so it does not hold the tables back.
    CTsDemuxer demuxer;
    const TsStream tables = SubtitleOnlyTables();
    ASSERT_TRUE(demuxer.ScanBuffer(tables.data(), tables.size()));
    // True although no stream data was sent, because no selectable stream is waiting for its
    // headers.
    EXPECT_TRUE(demuxer.AreStreamsProbed());
    EXPECT_TRUE(demuxer.AreTablesComplete());
    EXPECT_TRUE(demuxer.IsServiceFound());
    EXPECT_TRUE(demuxer.IsSdtComplete());
    EXPECT_FALSE(demuxer.IsRejected());
}

// The 50 extra packets are all null packets, none on PID 0x101. The PMT is parsed but the audio
// stream is not probed, and completeness needs both.
TEST(ScanBuffer, UnprobedStreamKeepsTablesIncomplete) {
    CTsDemuxer demuxer;
    const TsStream tables = AudioTables();
    ASSERT_TRUE(demuxer.ScanBuffer(tables.data(), tables.size()));
    const Bytes more = NullPackets(50);
    ASSERT_TRUE(demuxer.ScanBuffer(more.data(), static_cast<std::int32_t>(more.size())));
    EXPECT_TRUE(demuxer.ArePmtsParsed());
    EXPECT_FALSE(demuxer.AreStreamsProbed());
    EXPECT_FALSE(demuxer.AreTablesComplete());
}

// Elapsed time counts from the first chunk, modulo 2^32: from 0xFFFFFF00 to 0x000008C3 is 0x9C3,
// or 2499 ms, although the later tick is the smaller number. The limit itself, 2500 ms, still
// counts as in time.
TEST(ScanBuffer, MulticastPlayModeEndsTheScan2500MsAfterTheFirstChunk) {
    struct Case {
        std::uint32_t start;
        std::uint32_t later;
        bool complete;
    };
    const Case cases[] = {
        {1000, 3500, false},  // 2500 ms: not more than the limit
        {1000, 3501, true},
        {0xFFFFFF00u, 0x000008C3u, false},  // the tick wraps: 2499 ms
        {0xFFFFFF00u, 0x000009C5u, true},   // 2757 ms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.later);
        std::uint32_t now = c.start;
        CTsDemuxer demuxer;
        // The lambda holds a reference, so assigning to now moves the demuxer's clock. For that
        // reason now is declared before the demuxer and outlives it.
        demuxer.SetTickSource([&now] { return now; });
        const TsStream tables = AudioTables();
        ASSERT_TRUE(demuxer.ScanBuffer(tables.data(), tables.size()));
        ASSERT_FALSE(demuxer.AreTablesComplete());
        now = c.later;
        // A chunk that arrives after the limit is not parsed.
        TsStream sdt;
        sdt.AddSection(0x11, testing::SdtSection({{1, testing::ServiceDescriptor(1, "P", "S")}}));
        // The call returns true whether or not the chunk is parsed; only the service lookup below
        // tells the two apart.
        EXPECT_TRUE(demuxer.ScanBuffer(sdt.data(), sdt.size()));
        EXPECT_EQ(demuxer.AreTablesComplete(), c.complete);
        EXPECT_EQ(demuxer.IsServiceFound(), !c.complete);
        EXPECT_FALSE(demuxer.IsRejected());
    }
}

// Same steps as in play mode, but 100000 ms is 40 times its limit and the SDT is still parsed. The
// tables stay incomplete because the audio stream is unprobed, not because parsing stopped.
TEST(ScanBuffer, ScanOnlyModeHasNoTimeLimit) {
    std::uint32_t now = 0;
    CTsDemuxer demuxer;
    demuxer.SetRunMode(CTsDemuxer::kRunModeScanOnly);
    demuxer.SetTickSource([&now] { return now; });
    const TsStream tables = AudioTables();
    ASSERT_TRUE(demuxer.ScanBuffer(tables.data(), tables.size()));
    now = 100000;
    TsStream sdt;
    sdt.AddSection(0x11, testing::SdtSection({{1, testing::ServiceDescriptor(1, "P", "S")}}));
    ASSERT_TRUE(demuxer.ScanBuffer(sdt.data(), sdt.size()));
    EXPECT_TRUE(demuxer.IsServiceFound());
    EXPECT_FALSE(demuxer.AreTablesComplete());
}

TEST(ScanBuffer, FileSourceIsScannedToItsEndAndThenComplete) {
    // A file smaller than one chunk is scanned, and the scan ends with it.
    const TsStream tables = AudioTables();
    CTsDemuxer small;
    small.SetSourceKind(CTsDemuxer::kSourceFile);
    small.SetByteLimit(static_cast<std::uint64_t>(tables.size()));
    ASSERT_TRUE(small.ScanBuffer(tables.data(), tables.size()));
    EXPECT_TRUE(small.ArePmtsParsed());
    // The audio stream is still unprobed, so what completes the scan is reaching the byte limit.
    EXPECT_TRUE(small.AreTablesComplete());

    // Two chunks: the first full, the second the file's rest; both are scanned.
    Bytes first = NullPackets(CTsDemuxer::kChunkSize / 188);
    CTsDemuxer two;
    two.SetSourceKind(CTsDemuxer::kSourceFile);
    // The limit is the sum of both chunks, so the scan must stay open after the first and end with
    // the second.
    two.SetByteLimit(static_cast<std::uint64_t>(first.size() + tables.bytes().size()));
    ASSERT_TRUE(two.ScanBuffer(first.data(), static_cast<std::int32_t>(first.size())));
    EXPECT_FALSE(two.AreTablesComplete());
    ASSERT_TRUE(two.ScanBuffer(tables.data(), tables.size()));
    EXPECT_TRUE(two.ArePmtsParsed());
    EXPECT_TRUE(two.AreTablesComplete());

    // A file of exactly one chunk completes with it.
    CTsDemuxer exact;
    exact.SetSourceKind(CTsDemuxer::kSourceFile);
    exact.SetByteLimit(first.size());
    ASSERT_TRUE(exact.ScanBuffer(first.data(), static_cast<std::int32_t>(first.size())));
    // No PAT was ever sent: complete means that the scan is over, not that tables were found.
    EXPECT_TRUE(exact.AreTablesComplete());
}

// A full chunk is 65800 bytes, or 350 packets. 379 of them make 24,938,200 bytes; a 380th full one
// would make 25,004,000 and pass 25,000,000.
TEST(ScanBuffer, FileSourceScanStopsAt25Megabytes) {
    const Bytes chunk = NullPackets(CTsDemuxer::kChunkSize / 188);
    const TsStream tables = AudioTables();
    CTsDemuxer demuxer;
    demuxer.SetSourceKind(CTsDemuxer::kSourceFile);
    // Far above the scan's own cap, so the end of the file cannot be what stops it.
    demuxer.SetByteLimit(1'000'000'000);
    // 379 chunks (24,938,200 bytes) are scanned, the 380th is not.
    for (int i = 0; i < 379; ++i) {
        ASSERT_TRUE(demuxer.ScanBuffer(chunk.data(), static_cast<std::int32_t>(chunk.size())));
    }
    ASSERT_FALSE(demuxer.AreTablesComplete());
    ASSERT_TRUE(demuxer.ScanBuffer(tables.data(), tables.size()));
    EXPECT_TRUE(demuxer.AreTablesComplete());
    // The 380th chunk held the PAT, so a missing PAT proves it was dropped, even though ScanBuffer
    // returned true for it.
    EXPECT_FALSE(demuxer.IsPatComplete());
}

// The SDT names service 3 while the PAT that follows lists only program 1. The service is kept all
// the same, so services are gathered without a matching PAT entry.
TEST(ScanBuffer, SdtOnlyPacketsBeforeThePatAreStillGathered) {
    CTsDemuxer demuxer;
    TsStream stream;
    stream.AddSection(0x11, testing::SdtSection({{3, testing::ServiceDescriptor(1, "P", "Early")}}))
        .Add(AudioTables().bytes());
    ASSERT_TRUE(demuxer.ScanBuffer(stream.data(), stream.size()));
    ASSERT_EQ(demuxer.Services().size(), 1u);
    EXPECT_TRUE(demuxer.IsPatComplete());
}

TEST(ScanBuffer, SdtKeepsBeingGatheredThroughAddSectionPacketAfterTheScan) {
    CTsDemuxer demuxer;
    const TsStream tables = SubtitleOnlyTables();
    // Drops the last packet, which carries the SDT.
    const Bytes only_pat_pmt(tables.bytes().begin(), tables.bytes().end() - 188);
    ASSERT_TRUE(
        demuxer.ScanBuffer(only_pat_pmt.data(), static_cast<std::int32_t>(only_pat_pmt.size())));
    // The scan finishes without an SDT, so services can turn up after completion and callers must
    // not take complete tables to include them.
    ASSERT_TRUE(demuxer.AreTablesComplete());
    ASSERT_FALSE(demuxer.IsSdtComplete());
    const Bytes sdt(tables.bytes().end() - 188, tables.bytes().end());
    demuxer.AddSectionPacket(sdt.data(), 0, TableKind::kSdt);
    EXPECT_TRUE(demuxer.IsSdtComplete());
    EXPECT_TRUE(demuxer.IsServiceFound());
    // A complete table takes no more sections.
    demuxer.AddSectionPacket(sdt.data(), 0, TableKind::kSdt);
    // The same section was fed twice; a second copy of the service would make this 2.
    EXPECT_EQ(demuxer.Services().size(), 1u);
}

// --- Fixture streams ---------------------------------------------------------------------

Bytes ReadStream(const std::string& name) {
    const char* root = std::getenv("VELVICA_SOURCE_DIR");
    // Without the variable the path is relative to the working directory. A file that cannot be
    // opened gives an empty result, not an error, so callers check the size first.
    const std::string path = std::string(root != nullptr ? root : ".") + "/tests/fixtures/" + name;
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Scans a file as the filter does: file source, play mode, 65800-byte chunks.
void ScanFile(CTsDemuxer& demuxer, const Bytes& file) {
    demuxer.SetSourceKind(CTsDemuxer::kSourceFile);
    // With the limit at the file size, the scan completes at the last chunk at the latest, even if
    // a stream is never probed.
    demuxer.SetByteLimit(file.size());
    for (std::size_t at = 0; at < file.size() && !demuxer.AreTablesComplete();
         at += CTsDemuxer::kChunkSize) {
        const std::size_t length = std::min<std::size_t>(CTsDemuxer::kChunkSize, file.size() - at);
        // A failed ASSERT leaves only this helper, not the calling test, so the callers check
        // AreTablesComplete themselves.
        ASSERT_TRUE(demuxer.ScanBuffer(file.data() + at, static_cast<std::int32_t>(length)));
    }
}

std::string Text(const std::array<char, 4>& code) {
    // Relies on a terminating zero inside the array: three letters and the zero fill its four
    // chars.
    return std::string(code.data());
}
std::string Text(const std::array<char, 100>& name) {
    // strnlen stops at the array's end, so a name that uses all 100 chars without a terminating
    // zero is still read within bounds.
    return std::string(name.data(), strnlen(name.data(), name.size()));
}

TEST(FixtureStreams, Mpeg2Sd) {
    const Bytes file = ReadStream("mpeg2_sd_4x3.ts");
    ASSERT_FALSE(file.empty()) << "tests/fixtures/mpeg2_sd_4x3.ts not found";
    CTsDemuxer demuxer;
    ScanFile(demuxer, file);
    ASSERT_TRUE(demuxer.AreTablesComplete());
    EXPECT_FALSE(demuxer.IsRejected());
    // Completion alone could also come from the byte limit; this shows that the streams were in
    // fact probed.
    EXPECT_TRUE(demuxer.AreStreamsProbed());
    EXPECT_EQ(demuxer.GetPmtPid(101), 0x1000);

    ASSERT_EQ(demuxer.ProgramCount(), 1);
    const ProgramInfo& program = demuxer.Programs()[0];
    EXPECT_EQ(program.program_number, 101);
    ASSERT_EQ(program.streams.size(), 3u);
    const StreamInfo& video = program.streams[0];
    EXPECT_EQ(video.pid, 0x100);
    EXPECT_EQ(video.stream_type, 0x02);
    EXPECT_TRUE(video.selectable);
    EXPECT_TRUE(video.probed);
    // The PMT gives only PID, type and descriptors. The picture size and the values after it are
    // found by probing the video's own headers.
    EXPECT_EQ(video.width, 720);
    EXPECT_EQ(video.height, 576);
    EXPECT_EQ(video.aspect_x, 4);
    EXPECT_EQ(video.aspect_y, 3);
    EXPECT_EQ(video.field_duration_num, 200000);
    EXPECT_EQ(video.field_duration_den, 1);
    EXPECT_EQ(video.profile, 4);  // Main
    EXPECT_EQ(video.level, 8);    // Main
    // The index gives the PID: stream 1 is 0x101 in English, stream 2 is 0x102 in German. The
    // order is that of the PMT.
    for (std::size_t i = 1; i < 3; ++i) {
        const StreamInfo& audio = program.streams[i];
        EXPECT_EQ(audio.pid, 0x100 + i);
        EXPECT_EQ(audio.stream_type, 0x03);
        EXPECT_EQ(Text(audio.language), i == 1 ? "eng" : "deu");
        EXPECT_TRUE(audio.probed);
        EXPECT_EQ(audio.sample_rate, 48000u);
        EXPECT_EQ(audio.channels, 2);
        EXPECT_EQ(audio.layer, 2);
        EXPECT_EQ(audio.version, 3);
        EXPECT_EQ(audio.audio_bit_rate, 96u * 8);
    }

    ASSERT_EQ(demuxer.Services().size(), 1u);
    EXPECT_EQ(demuxer.Services()[0].service_id, 101);
    EXPECT_EQ(Text(demuxer.Services()[0].service_name), "Velvica SD");
    EXPECT_EQ(Text(demuxer.Services()[0].provider_name), "Velvica");
}

TEST(FixtureStreams, H264Small) {
    const Bytes file = ReadStream("h264_small.ts");
    ASSERT_FALSE(file.empty()) << "tests/fixtures/h264_small.ts not found";
    CTsDemuxer demuxer;
    ScanFile(demuxer, file);
    ASSERT_TRUE(demuxer.AreTablesComplete());
    EXPECT_TRUE(demuxer.AreStreamsProbed());

    ASSERT_EQ(demuxer.ProgramCount(), 1);
    const ProgramInfo& program = demuxer.Programs()[0];
    EXPECT_EQ(program.program_number, 201);
    ASSERT_EQ(program.streams.size(), 2u);
    const StreamInfo& video = program.streams[0];
    EXPECT_EQ(video.pid, 0x100);
    EXPECT_EQ(video.stream_type, 0x1B);
    EXPECT_TRUE(video.probed);
    EXPECT_EQ(video.width, 352);
    EXPECT_EQ(video.height, 288);
    // Here the ratio is that of one sample: 352 * 16 to 288 * 11 is 5632 to 3168, a 16:9 picture.
    // The MPEG-2 fixture's 4:3 is the shape of the whole picture, so code that uses these fields
    // has to know the codec.
    EXPECT_EQ(video.aspect_x, 16);  // sample aspect ratio
    EXPECT_EQ(video.aspect_y, 11);
    EXPECT_EQ(video.profile, 77);
    EXPECT_EQ(video.level, 30);
    const StreamInfo& audio = program.streams[1];
    EXPECT_EQ(audio.pid, 0x101);
    EXPECT_EQ(audio.stream_type, 0x11);
    EXPECT_EQ(Text(audio.language), "deu");
    EXPECT_TRUE(audio.probed);
    EXPECT_EQ(audio.sample_rate, 96000u);  // twice the AAC core rate
    EXPECT_EQ(audio.channels, 2);

    ASSERT_EQ(demuxer.Services().size(), 1u);
    EXPECT_EQ(demuxer.Services()[0].service_id, 201);
    EXPECT_EQ(Text(demuxer.Services()[0].service_name), "Velvica H.264");
}

// --- Allocation -----------------------------------------------------------------------------

TEST(DemuxAllocation, NothingIsAllocatedPerPacketOnceTheTablesAreKnown) {
    const Bytes file = ReadStream("mpeg2_sd_4x3.ts");
    // Also catches a missing file, and makes sure that the full first chunk of 65800 bytes lies
    // inside the buffer.
    ASSERT_GE(file.size(), 188u * 1000);
    // Rounds down to whole packets, so each offset used below has 188 bytes behind it.
    const std::size_t whole = file.size() / 188 * 188;

    CTsDemuxer demuxer;
    demuxer.SetRunMode(CTsDemuxer::kRunModeScanOnly);
    ASSERT_TRUE(demuxer.ScanBuffer(file.data(), CTsDemuxer::kChunkSize));
    // The tables must be known before the counter starts, or the first counted pass would still be
    // building them.
    ASSERT_TRUE(demuxer.IsSdtComplete());
    ASSERT_TRUE(demuxer.ArePmtsParsed());

    testing::ScopedAllocationCounter counter;
    // Scan-only mode keeps parsing every packet; the whole file again, three times.
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_TRUE(demuxer.ScanBuffer(file.data(), static_cast<std::int32_t>(whole)));
    }
    // Header mode on every packet, and the SDT path of the demuxing thread.
    std::size_t starts = 0;
    for (std::size_t at = 0; at < whole; at += 188) {
        PesHeaderInfo info{};
        // The header info is read only after S_OK; packets that give another result are skipped.
        if (demuxer.ParsePesPacket(file.data(), static_cast<std::int32_t>(at), info) == S_OK) {
            starts += info.pes_start ? 1 : 0;
        }
        demuxer.AddSectionPacket(file.data(), static_cast<std::int32_t>(at), TableKind::kSdt);
    }
    // Guards against an empty success: more than 50 PES starts show that the packets were really
    // parsed while nothing was allocated.
    EXPECT_GT(starts, 50u);
    EXPECT_EQ(counter.allocations(), 0u) << counter.bytes() << " bytes";
}

TEST(DemuxAllocation, ProbingAllocatesNothingPerPacket) {
    // A video stream that never shows its headers: thousands of packets are gathered and
    // searched without an allocation; the probe buffer was reserved with the PMT.
    CTsDemuxer demuxer;
    demuxer.SetRunMode(CTsDemuxer::kRunModeScanOnly);
    TsStream tables;
    tables.AddSection(0, testing::PatSection({{1, kPmtPid}}))
        .AddSection(kPmtPid,
                    testing::PmtSection(1, 0x100,
                                        {{0x02, 0x100, {}}, {0x1B, 0x200, {}}, {0x03, 0x300, {}}}));
    ASSERT_TRUE(demuxer.ScanBuffer(tables.data(), tables.size()));

    TsStream stream;
    testing::PesLayout layout;
    layout.pts = 1;
    for (int i = 0; i < 20; ++i) {
        // None of the fills holds a header to find: 0x55 and 0x11 form no start code or audio
        // sync, and the zeros are never followed by the 1 that would end a start code prefix.
        stream.Add(testing::PesPackets(0x100, layout, Bytes(30000, 0x55)));
        stream.Add(testing::PesPackets(0x200, layout, Bytes(20000, 0x00)));
        stream.Add(testing::PesPackets(0x300, layout, Bytes(1000, 0x11)));
    }
    // A packet carries at most 184 payload bytes, so the 20 * 51000 bytes need at least 5544
    // packets.
    ASSERT_GT(stream.packet_count(), 5000u);
    testing::ScopedAllocationCounter counter;
    ASSERT_TRUE(demuxer.ScanBuffer(stream.data(), stream.size()));
    EXPECT_EQ(counter.allocations(), 0u) << counter.bytes() << " bytes";
    // Still incomplete, so probing never succeeded early and the zero count covers the search up
    // to the last packet.
    EXPECT_FALSE(demuxer.AreTablesComplete());
}

TEST(DemuxAllocation, CounterSeesAllocationsOnlyWhileAlive) {
    std::size_t inside = 0;
    {
        testing::ScopedAllocationCounter counter;
        // Makes at least two allocations, one for the vector object and one for its 100 ints.
        auto block = std::make_unique<std::vector<int>>(100);
        // Read here because the counter is gone after the closing brace.
        inside = counter.allocations();
    }
    EXPECT_GE(inside, 2u);
    // A new counter starts at zero and does not carry over what the earlier one saw.
    testing::ScopedAllocationCounter idle;
    EXPECT_EQ(idle.allocations(), 0u);
}

}  // namespace
}  // namespace velvica::demux
