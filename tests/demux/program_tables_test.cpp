// PAT, PMT and SDT gathering and parsing through the demuxer: sections across packets, the
// pointer_field, stuffing, descriptors, the selectable rule, service names and sections that
// are malformed or interrupted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/demux/program_tables.h"
#include "filter/demux/ts_demuxer.h"
#include "tests/demux/ts_builder.h"

namespace velvica::demux {
namespace {

using testing::Bytes;
using testing::TsStream;

constexpr std::uint16_t kPmtPid = 0x1000;

// Scan-only mode: no time or byte limits, tables are parsed for as long as chunks come.
void Scan(CTsDemuxer& demuxer, const TsStream& stream) {
    // A failed ASSERT_TRUE leaves only this helper, not the test that called it, so a test goes on
    // to its own checks after a failed scan. The mode is set before the first bytes go in. Tests
    // that feed more data call ScanBuffer directly on the same demuxer, which goes on from the
    // tables and half-gathered sections it already holds.
    demuxer.SetRunMode(CTsDemuxer::kRunModeScanOnly);
    ASSERT_TRUE(demuxer.ScanBuffer(stream.data(), stream.size()));
}

// The string constructor reads up to the first zero, so the array must hold one: a three-letter
// code fills three places and the fourth ends it. An unset code gives an empty string and a
// two-letter one gives two characters.
std::string Language(const std::array<char, 4>& code) {
    return std::string(code.data());
}

// The 51 entries of 4 bytes make a 204-byte body and, with 8 header bytes and 4 CRC bytes, a
// 216-byte section. The first packet has room for 183 of them behind its pointer_field, so 33 are
// left for the second. Feeding the packets in separate ScanBuffer calls also shows that a
// half-gathered section survives from one call to the next.
TEST(ProgramTables, PatOverTwoPacketsListsEveryProgramAndKeepsTheNetworkEntry) {
    std::vector<testing::PatProgram> programs{{0, 0x0010}};
    for (std::uint16_t n = 1; n <= 50; ++n)
        programs.push_back({n, static_cast<std::uint16_t>(0x100 + n)});
    // The body is built by hand because PatSection takes an initializer list, which cannot be
    // filled from a vector made at run time. The default table_id of 0 already makes this layout a
    // PAT.
    testing::SectionLayout layout;
    for (const auto& program : programs) {
        testing::AppendU16(layout.body, program.program_number);
        testing::AppendU16(layout.body, 0xE000u | program.pid);
    }
    const Bytes section = testing::Section(layout);
    const auto packets = testing::SectionPackets(0, section);
    ASSERT_EQ(packets.size(), 2u);
    // Bit 0x40 of the second header byte is the unit start flag. If it were set here, the packet
    // would open a new section and the test would no longer cover a continuation.
    ASSERT_EQ(packets[1][1] & 0x40, 0);  // the second packet continues the section

    CTsDemuxer demuxer;
    TsStream first;
    first.Add(packets[0]);
    Scan(demuxer, first);
    EXPECT_FALSE(demuxer.IsPatComplete());
    TsStream second;
    second.Add(packets[1]);
    ASSERT_TRUE(demuxer.ScanBuffer(second.data(), second.size()));

    ASSERT_TRUE(demuxer.IsPatComplete());
    ASSERT_EQ(demuxer.PatEntries().size(), 51u);
    EXPECT_EQ(demuxer.PatEntries()[0].program_number, 0);
    EXPECT_EQ(demuxer.PatEntries()[0].pmt_pid, 0x0010);
    EXPECT_EQ(demuxer.PatEntries()[50].program_number, 50);
    EXPECT_EQ(demuxer.PatEntries()[50].pmt_pid, 0x100 + 50);
    // The loop gave program n the PID 0x100 + n, so program 7 maps to 0x107. A program number that
    // the PAT does not list yields 0 instead of an error.
    EXPECT_EQ(demuxer.GetPmtPid(7), 0x107);
    EXPECT_EQ(demuxer.GetPmtPid(999), 0);
}

// Program number 0 in a PAT names the network PID, not a PMT. The test puts a parseable PMT on
// that PID first, so a demuxer that followed the entry would record program 9 and fail the empty
// check.
TEST(ProgramTables, NetworkEntryIsNeverTreatedAsPmtPid) {
    TsStream stream;
    stream.AddSection(0, testing::PatSection({{0, 0x0010}, {1, kPmtPid}}));
    // A PMT-shaped section on the network PID is not a PMT.
    stream.AddSection(0x0010, testing::PmtSection(9, 0x100, {{0x02, 0x100, {}}}));
    CTsDemuxer demuxer;
    Scan(demuxer, stream);
    EXPECT_TRUE(demuxer.Programs().empty());
    // Program 1 is listed but its PMT has not come yet, so the PMTs still count as outstanding
    // after the section on the network PID.
    EXPECT_FALSE(demuxer.ArePmtsParsed());

    TsStream pmt;
    pmt.AddSection(kPmtPid, testing::PmtSection(1, 0x100, {{0x02, 0x100, {}}}));
    ASSERT_TRUE(demuxer.ScanBuffer(pmt.data(), pmt.size()));
    ASSERT_EQ(demuxer.Programs().size(), 1u);
    EXPECT_TRUE(demuxer.ArePmtsParsed());  // the network entry is marked with it
    EXPECT_TRUE(demuxer.PatEntries()[0].pmt_parsed);
}

TEST(ProgramTables, PointerFieldFinishesTheSectionBeingGatheredAndStartsTheNext) {
    // Two PAT sections: section 0 long enough to need two packets, section 1 short; the second
    // packet's pointer_field finishes section 0 and section 1 starts behind it.
    testing::SectionLayout long_spec;
    long_spec.last_section_number = 1;
    // Forty-five entries give 180 body bytes and a 192-byte section. That is 9 more than the 183
    // bytes that fit behind the first pointer_field, so the tail is short enough to share the
    // second packet with section 1.
    for (std::uint16_t n = 1; n <= 45; ++n) {
        testing::AppendU16(long_spec.body, n);
        testing::AppendU16(long_spec.body, 0xE000u | (0x100 + n));
    }
    const Bytes section0 = testing::Section(long_spec);
    const Bytes section1 = testing::PatSection({{46, 0x200}}, 1, 1);
    // Guards the hand-made split below: with 183 bytes or fewer, the iterators at begin() + 183
    // would leave no tail or run past the end of the section.
    ASSERT_GT(section0.size(), 183u);

    Bytes first{0x00};
    first.insert(first.end(), section0.begin(), section0.begin() + 183);
    const Bytes rest(section0.begin() + 183, section0.end());
    // The pointer_field counts the bytes between itself and the new section, here the 9 left over
    // from section 0. Section 1 therefore starts at payload index 10, and Packet pads whatever
    // follows it with 0xFF.
    Bytes second{static_cast<std::uint8_t>(rest.size())};
    testing::AppendBytes(second, rest);
    testing::AppendBytes(second, section1);

    TsStream stream;
    // Both packets carry the unit start flag, since a section starts in each. The second has
    // continuity counter 1 to follow the 0 of the first.
    stream.Add(testing::Packet(0, true, first)).Add(testing::Packet(0, true, second, 1));
    CTsDemuxer demuxer;
    Scan(demuxer, stream);

    EXPECT_TRUE(demuxer.IsPatComplete());
    ASSERT_EQ(demuxer.PatEntries().size(), 46u);
    // Index 44 is the last entry of section 0 and index 45 the only one of section 1, so these
    // checks show that the entries of both sections are kept, in section order, with none lost at
    // the seam.
    EXPECT_EQ(demuxer.PatEntries()[44].program_number, 45);
    EXPECT_EQ(demuxer.PatEntries()[45].program_number, 46);
    EXPECT_EQ(demuxer.PatEntries()[45].pmt_pid, 0x200);
}

TEST(ProgramTables, PointerFieldWithoutSectionBeingGatheredSkipsToTheNewSection) {
    // The pointer_field of 3 covers the three filler bytes, and the section starts at payload
    // index 4. Nothing is being gathered yet, so the filler belongs to no section and has to be
    // passed over, not parsed as a table header.
    Bytes payload{3, 0xAA, 0xBB, 0xCC};
    testing::AppendBytes(payload, testing::PatSection({{1, kPmtPid}}));
    TsStream stream;
    stream.Add(testing::Packet(0, true, payload));
    CTsDemuxer demuxer;
    Scan(demuxer, stream);
    ASSERT_TRUE(demuxer.IsPatComplete());
    ASSERT_EQ(demuxer.PatEntries().size(), 1u);
    EXPECT_EQ(demuxer.PatEntries()[0].pmt_pid, kPmtPid);
}

TEST(ProgramTables, PmtEndingMidPacketBeforeStuffingCompletesInThatPacket) {
    // Each stream takes 5 bytes plus a 6-byte language descriptor, so 30 of them take 330 and the
    // whole section 346. The first packet carries 183 bytes and the second 163, which leaves 21
    // bytes of 0xFF stuffing behind the end.
    std::vector<testing::PmtStream> streams;
    for (std::uint16_t i = 0; i < 30; ++i) {
        streams.push_back(
            {0x03, static_cast<std::uint16_t>(0x101 + i), testing::LanguageDescriptor("eng")});
    }
    const Bytes pmt = testing::PmtSection(1, 0x100, streams);
    const auto packets = testing::SectionPackets(kPmtPid, pmt);
    ASSERT_EQ(packets.size(), 2u);
    ASSERT_EQ(packets[1].back(), 0xFF);  // the section ends before the packet does

    TsStream head;
    head.AddSection(0, testing::PatSection({{1, kPmtPid}})).Add(packets[0]);
    CTsDemuxer demuxer;
    Scan(demuxer, head);
    EXPECT_TRUE(demuxer.Programs().empty());
    TsStream tail;
    tail.Add(packets[1]);
    ASSERT_TRUE(demuxer.ScanBuffer(tail.data(), tail.size()));
    // No later packet is sent on this PID, so the program can only appear if the section is closed
    // by its own length, without waiting for the next unit start.
    ASSERT_EQ(demuxer.Programs().size(), 1u);
    EXPECT_EQ(demuxer.Programs()[0].streams.size(), 30u);
    EXPECT_TRUE(demuxer.ArePmtsParsed());
}

TEST(ProgramTables, PmtStreamsWithTheirDescriptors) {
    const std::vector<testing::PmtStream> streams{
        {0x02, 0x100, {}},
        {0x03, 0x101, testing::LanguageDescriptor("eng")},
        {0x06, 0x102,
         [] {
             // Two descriptors in one stream entry: the loop over them must go on after the first,
             // because the checks below expect both the language and the AC-3 declaration from
             // this stream.
             Bytes d = testing::LanguageDescriptor("deu");
             testing::AppendBytes(d, testing::Ac3Descriptor());
             return d;
         }()},
        {0x06, 0x103,
         testing::SubtitlingDescriptor({{"fin", 0x10, 1, 2}, {"swe", 0x20, 0x1234, 0xABCD}})},
        {0x06, 0x104, testing::TeletextDescriptor({{"eng", 1, 0, 0x88}, {"deu", 2, 7, 0x77}})},
        {0x81, 0x105, {}},
    };
    TsStream stream;
    // The PMT also carries a program-level descriptor of 4 bytes. The parser has to step over it
    // by program_info_length to reach the first stream entry; otherwise all six entries would be
    // read from the wrong offset.
    stream.AddSection(0, testing::PatSection({{7, kPmtPid}}))
        .AddSection(kPmtPid, testing::PmtSection(7, 0x1FF, streams,
                                                 testing::Descriptor(0x09, {1, 2, 3, 4})));
    CTsDemuxer demuxer;
    Scan(demuxer, stream);

    ASSERT_EQ(demuxer.Programs().size(), 1u);
    const ProgramInfo& program = demuxer.Programs()[0];
    EXPECT_EQ(program.program_number, 7);
    ASSERT_EQ(program.streams.size(), 6u);
    // The PCR PID stands once in the PMT but is copied into each stream. No elementary stream
    // packets were fed, so the probed values keep their defaults; the field duration starts as 0
    // over 1, which keeps its denominator non-zero.
    for (const StreamInfo& s : program.streams) {
        EXPECT_EQ(s.pcr_pid, 0x1FF);
        EXPECT_FALSE(s.probed);
        EXPECT_EQ(s.field_duration_num, 0);
        EXPECT_EQ(s.field_duration_den, 1);
    }
    EXPECT_EQ(Language(program.streams[0].language), "");
    EXPECT_EQ(Language(program.streams[1].language), "eng");

    const StreamInfo& ac3 = program.streams[2];
    EXPECT_EQ(ac3.stream_type, 0x06);
    // The stream_type stays 0x06 as sent. The AC-3 descriptor is reported separately, as declared
    // type 0x81, and that is what makes this private stream selectable.
    EXPECT_EQ(ac3.declared_type, 0x81);
    EXPECT_TRUE(ac3.selectable);
    EXPECT_EQ(Language(ac3.language), "deu");

    const StreamInfo& subtitles = program.streams[3];
    EXPECT_FALSE(subtitles.selectable);
    EXPECT_EQ(subtitles.declared_type, 0);
    ASSERT_EQ(subtitles.subtitling.size(), 2u);
    EXPECT_EQ(Language(subtitles.subtitling[0].language), "fin");
    EXPECT_EQ(subtitles.subtitling[0].subtitling_type, 0x10);
    EXPECT_EQ(subtitles.subtitling[0].composition_page_id, 1);
    EXPECT_EQ(subtitles.subtitling[0].ancillary_page_id, 2);
    EXPECT_EQ(Language(subtitles.subtitling[1].language), "swe");
    EXPECT_EQ(subtitles.subtitling[1].composition_page_id, 0x1234);
    EXPECT_EQ(subtitles.subtitling[1].ancillary_page_id, 0xABCD);

    const StreamInfo& teletext = program.streams[4];
    EXPECT_FALSE(teletext.selectable);
    ASSERT_EQ(teletext.teletext.size(), 2u);
    EXPECT_EQ(Language(teletext.teletext[0].language), "eng");
    EXPECT_EQ(teletext.teletext[0].teletext_type, 1);
    EXPECT_EQ(teletext.teletext[0].magazine_number, 0);
    EXPECT_EQ(teletext.teletext[0].page_number, 0x88);
    // Type and magazine share one byte, five bits above three: 2 and 7 travel as 0x17 and must
    // come apart again. The page byte is passed on unchanged, so 0x77 stays 0x77.
    EXPECT_EQ(teletext.teletext[1].teletext_type, 2);
    EXPECT_EQ(teletext.teletext[1].magazine_number, 7);
    EXPECT_EQ(teletext.teletext[1].page_number, 0x77);

    // Here 0x81 is the stream_type itself. The stream is selectable without a descriptor, and its
    // declared type stays 0.
    EXPECT_TRUE(program.streams[5].selectable);
    EXPECT_EQ(program.streams[5].declared_type, 0);
}

// The entry count is rounded up: 11 bytes at 8 per subtitling entry give 2, and 7 bytes at 5 per
// teletext entry give 2 as well.
TEST(ProgramTables, PartialLastDescriptorEntryCountsAsOne) {
    // 11 subtitling bytes: one whole entry and three bytes of a second; 7 teletext bytes: one
    // whole entry and two bytes of a second. Missing bytes read as zero.
    const Bytes subtitling =
        testing::Descriptor(0x59, {'f', 'i', 'n', 0x10, 0, 1, 0, 2, 's', 'w', 'e'});
    const Bytes teletext = testing::Descriptor(0x56, {'e', 'n', 'g', 0x09, 0x88, 'd', 'e'});
    TsStream stream;
    stream.AddSection(0, testing::PatSection({{1, kPmtPid}}))
        .AddSection(kPmtPid, testing::PmtSection(
                                 1, 0x100, {{0x06, 0x103, subtitling}, {0x06, 0x104, teletext}}));
    CTsDemuxer demuxer;
    Scan(demuxer, stream);
    ASSERT_EQ(demuxer.Programs().size(), 1u);
    const auto& streams = demuxer.Programs()[0].streams;
    ASSERT_EQ(streams[0].subtitling.size(), 2u);
    EXPECT_EQ(Language(streams[0].subtitling[1].language), "swe");
    // The bytes behind this descriptor are the next stream entry, which is not zero. Reading on
    // past the descriptor would put part of that entry's PID field into the page id, so the zero
    // proves that the read stops at the descriptor's end.
    EXPECT_EQ(streams[0].subtitling[1].composition_page_id, 0);
    ASSERT_EQ(streams[1].teletext.size(), 2u);
    // The packed byte 0x09 is 1 in the upper five bits and 1 in the lower three, hence type 1 and
    // magazine 1.
    EXPECT_EQ(streams[1].teletext[0].teletext_type, 1);
    EXPECT_EQ(streams[1].teletext[0].magazine_number, 1);
    EXPECT_EQ(Language(streams[1].teletext[1].language), "de");
    EXPECT_EQ(streams[1].teletext[1].page_number, 0);
}

// Calls the rule directly, without a demuxer. The declared type matters for private streams: 0x06
// is refused with 0 and accepted with 0x81, while the other types listed are decided with a
// declared type of 0.
TEST(ProgramTables, SelectableRule) {
    struct Case {
        // Both types are 16 bits wide, so the failure message below prints them as numbers; an
        // 8-bit type would be streamed as a character.
        std::uint16_t stream_type;
        std::uint16_t declared_type;
        bool selectable;
    };
    const Case cases[] =
        {
            {0x01, 0, true},  {0x02, 0, true},  {0x03, 0, true},  {0x04, 0, true},
            {0x11, 0, true},  {0x1B, 0, true},  {0x81, 0, true},  {0x06, 0x81, true},
            {0x06, 0, false},  // subtitles, teletext, other private data
            {0x0F, 0, false},  // AAC in ADTS
            {0x24, 0, false},  // HEVC
            {0x05, 0, false}, {0x00, 0, false}, {0x80, 0, false}, {0x82, 0, false},
        };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSelectableStream(c.stream_type, c.declared_type), c.selectable)
            << "stream_type " << c.stream_type << " declared " << c.declared_type;
    }
}

TEST(ProgramTables, Ac3DescriptorOnlyDeclaresPrivateStreams) {
    TsStream stream;
    stream.AddSection(0, testing::PatSection({{1, kPmtPid}}))
        .AddSection(kPmtPid, testing::PmtSection(1, 0x100,
                                                 {{0x03, 0x101, testing::Ac3Descriptor()},
                                                  {0x0F, 0x102, testing::Ac3Descriptor()}}));
    CTsDemuxer demuxer;
    Scan(demuxer, stream);
    ASSERT_EQ(demuxer.Programs().size(), 1u);
    // The descriptor is ignored on both streams because neither is of type 0x06. The 0x0F stream
    // therefore stays unselectable, as it would be without the descriptor.
    EXPECT_EQ(demuxer.Programs()[0].streams[0].declared_type, 0);
    EXPECT_EQ(demuxer.Programs()[0].streams[1].declared_type, 0);
    EXPECT_FALSE(demuxer.Programs()[0].streams[1].selectable);
}

// Programs are stored in the order in which their PMTs arrive, not in PAT order. Code that holds a
// program index must not take it for a position in the PAT. Each pass uses a new demuxer so that
// nothing carries over from the other order.
TEST(ProgramTables, TwoProgramsParsedWhateverTheOrderOfTheirPmts) {
    for (bool second_first : {false, true}) {
        const Bytes pmt1 = testing::PmtSection(
            1, 0x100, {{0x06, 0x103, testing::SubtitlingDescriptor({{"fin", 0x10, 1, 2}})}});
        const Bytes pmt2 = testing::PmtSection(
            2, 0x200, {{0x06, 0x203, testing::SubtitlingDescriptor({{"swe", 0x10, 1, 2}})}});
        TsStream stream;
        stream.AddSection(0, testing::PatSection({{1, 0x1001}, {2, 0x1002}}));
        if (second_first) {
            stream.AddSection(0x1002, pmt2).AddSection(0x1001, pmt1);
        } else {
            stream.AddSection(0x1001, pmt1).AddSection(0x1002, pmt2);
        }
        CTsDemuxer demuxer;
        Scan(demuxer, stream);
        ASSERT_EQ(demuxer.Programs().size(), 2u);
        EXPECT_EQ(demuxer.Programs()[0].program_number, second_first ? 2 : 1);
        EXPECT_EQ(demuxer.Programs()[1].program_number, second_first ? 1 : 2);
        EXPECT_TRUE(demuxer.ArePmtsParsed());
        // Only subtitles: nothing to probe, so the tables are complete at once.
        EXPECT_TRUE(demuxer.AreTablesComplete());
    }
}

TEST(ProgramTables, ProgramsSharingOnePmtPidGatherEachPacketOnce) {
    // Two programs whose PMT sections travel on one PID: program 1's over three packets, program
    // 2's in one. Every packet is gathered once, so each program is parsed once and whole.
    std::vector<testing::PmtStream> many;
    // Each entry is 5 bytes plus a 7-byte teletext descriptor, so the section is 376 bytes long:
    // 183 and 184 in the first two packets and the last 9 in the third.
    for (std::uint16_t i = 0; i < 30; ++i) {
        many.push_back({0x06, static_cast<std::uint16_t>(0x300 + i),
                        testing::TeletextDescriptor({{"eng", 1, 0, 0}})});
    }
    const auto pmt1 = testing::SectionPackets(kPmtPid, testing::PmtSection(1, 0x100, many));
    ASSERT_EQ(pmt1.size(), 3u);
    TsStream stream;
    // Both PAT entries name the same PID, so only the program number inside each PMT section tells
    // the two programs apart. SectionPackets restarts the continuity counter at 0, so the second
    // section does not continue the count of the first.
    stream.AddSection(0, testing::PatSection({{1, kPmtPid}, {2, kPmtPid}}))
        .Add(pmt1)
        .AddSection(kPmtPid, testing::PmtSection(2, 0x200, {{0x06, 0x400, {}}}));
    CTsDemuxer demuxer;
    Scan(demuxer, stream);
    ASSERT_EQ(demuxer.Programs().size(), 2u);
    EXPECT_EQ(demuxer.Programs()[0].program_number, 1);
    ASSERT_EQ(demuxer.Programs()[0].streams.size(), 30u);
    EXPECT_EQ(demuxer.Programs()[0].streams[29].pid, 0x300 + 29);
    EXPECT_EQ(demuxer.Programs()[0].streams[29].teletext.size(), 1u);
    EXPECT_EQ(demuxer.Programs()[1].program_number, 2);
    EXPECT_EQ(demuxer.Programs()[1].streams.size(), 1u);
    EXPECT_TRUE(demuxer.ArePmtsParsed());
}

TEST(ProgramTables, ServiceNameOf120BytesIsCutTo100WithoutZero) {
    // The descriptor body is 130 bytes with this name, so the section still fits into one packet
    // and the cut comes from the size of the name field, not from a packet border.
    const std::string name(120, 'N');
    TsStream stream;
    stream.AddSection(
        0x11, testing::SdtSection({{101, testing::ServiceDescriptor(0x01, "Velvica", name)}}));
    CTsDemuxer demuxer;
    Scan(demuxer, stream);
    ASSERT_TRUE(demuxer.IsServiceFound());
    EXPECT_TRUE(demuxer.IsSdtComplete());
    ASSERT_EQ(demuxer.Services().size(), 1u);
    const ServiceInfo& service = demuxer.Services()[0];
    EXPECT_EQ(service.service_id, 101);
    EXPECT_EQ(std::string(service.provider_name.data()), "Velvica");
    // The full array has no terminating zero, so the string is built from its begin and end.
    // Reading it through data(), as is done for the provider name, would run past the array.
    EXPECT_EQ(std::string(service.service_name.begin(), service.service_name.end()),
              std::string(100, 'N'));
}

TEST(ProgramTables, ServiceNamesAreZeroFilledAndCopiedByteForByte) {
    // A leading DVB character-table byte is kept.
    TsStream stream;
    // The hex escape ends after 15 because K is not a hex digit, so the name is the byte 0x15
    // followed by five letters.
    stream.AddSection(0x11,
                      testing::SdtSection({{7, testing::ServiceDescriptor(0x19, "", "\x15Kanal")},
                                           {8, testing::ServiceDescriptor(0x02, "P", "Radio")}}));
    CTsDemuxer demuxer;
    Scan(demuxer, stream);
    ASSERT_EQ(demuxer.Services().size(), 2u);
    EXPECT_EQ(std::string(demuxer.Services()[0].service_name.data()), "\x15Kanal");
    EXPECT_EQ(demuxer.Services()[0].provider_name[0], '\0');
    EXPECT_EQ(demuxer.Services()[1].service_id, 8);
    EXPECT_EQ(std::string(demuxer.Services()[1].provider_name.data()), "P");
    // "Radio" fills indices 0 to 4; the rest up to index 99 must be zero so that no stale bytes
    // follow a short name.
    for (std::size_t i = 5; i < 100; ++i)
        ASSERT_EQ(demuxer.Services()[1].service_name[i], '\0');
}

TEST(ProgramTables, SdtOfAnotherTransportStreamIsIgnored) {
    TsStream stream;
    // Table 0x46 differs from the SdtSection default of 0x42 only in the table_id. The later
    // section with 0x42 must still be taken, so ignoring the first one may not mark the SDT as
    // done.
    stream.AddSection(
        0x11, testing::SdtSection({{5, testing::ServiceDescriptor(1, "Other", "Other")}}, 0x46));
    CTsDemuxer demuxer;
    Scan(demuxer, stream);
    EXPECT_FALSE(demuxer.IsServiceFound());
    EXPECT_FALSE(demuxer.IsSdtComplete());
    EXPECT_TRUE(demuxer.Services().empty());

    TsStream actual;
    actual.AddSection(0x11,
                      testing::SdtSection({{6, testing::ServiceDescriptor(1, "Mine", "Mine")}}));
    ASSERT_TRUE(demuxer.ScanBuffer(actual.data(), actual.size()));
    ASSERT_EQ(demuxer.Services().size(), 1u);
    EXPECT_EQ(demuxer.Services()[0].service_id, 6);
}

TEST(ProgramTables, FirstSdtSectionWithServicesRecordsAllOfThemAndLaterOnesNone) {
    TsStream stream;
    // Section 0 of three lists a service, but its only descriptor is not a service descriptor. No
    // service is recorded from it, and the search has to stay open for the sections that follow.
    stream.AddSection(0x11,
                      testing::SdtSection({{1, testing::Descriptor(0x4A, {1, 2, 3})}}, 0x42, 0, 2));
    CTsDemuxer demuxer;
    Scan(demuxer, stream);
    EXPECT_FALSE(demuxer.IsServiceFound());
    EXPECT_FALSE(demuxer.IsSdtComplete());

    TsStream more;
    more.AddSection(0x11, testing::SdtSection({{2, testing::ServiceDescriptor(1, "P", "Two")},
                                               {3, testing::ServiceDescriptor(1, "P", "Three")}},
                                              0x42, 1, 2))
        .AddSection(0x11, testing::SdtSection({{4, testing::ServiceDescriptor(1, "P", "Four")}},
                                              0x42, 2, 2));
    ASSERT_TRUE(demuxer.ScanBuffer(more.data(), more.size()));
    EXPECT_TRUE(demuxer.IsServiceFound());
    EXPECT_TRUE(demuxer.IsSdtComplete());
    // Section 1 gives services 2 and 3. Service 4 in section 2 is well formed too, but it comes
    // after a section that already supplied services, so it is left out.
    ASSERT_EQ(demuxer.Services().size(), 2u);
    EXPECT_EQ(demuxer.Services()[0].service_id, 2);
    EXPECT_EQ(demuxer.Services()[1].service_id, 3);
}

TEST(ProgramTables, InterruptedSdtIsNotCompletedByAnotherTablesBytes) {
    // The SDT's second packet is lost; a BAT (table_id 0x4A, same PID) follows. Its bytes
    // must not be taken for the rest of the SDT section.
    std::vector<testing::SdtService> services;
    // Each service takes 32 bytes, so the section is 271 bytes long: 183 in the first packet and
    // 88 in the second.
    for (std::uint16_t i = 0; i < 8; ++i) {
        services.push_back(
            {i, testing::ServiceDescriptor(1, "Provider", "Service name " + std::to_string(i))});
    }
    const auto sdt = testing::SectionPackets(0x11, testing::SdtSection(services));
    ASSERT_EQ(sdt.size(), 2u);
    testing::SectionLayout bat;
    bat.table_id = 0x4A;
    // The BAT body is 208 bytes and its section 220, more than the 88 bytes the SDT still lacks.
    // If BAT bytes were appended to the SDT, they would be enough to finish it, and the test would
    // see services.
    bat.body.assign(sdt[0].size() + 20, 0x41);
    const auto bat_packets = testing::SectionPackets(0x11, testing::Section(bat));

    TsStream stream;
    stream.Add(sdt[0]).Add(bat_packets);
    CTsDemuxer demuxer;
    Scan(demuxer, stream);
    EXPECT_FALSE(demuxer.IsServiceFound());
    EXPECT_TRUE(demuxer.Services().empty());

    TsStream again;
    // The full SDT is sent again from its start, which shows that the abandoned section and the
    // BAT leave nothing behind that blocks a later, whole one.
    again.Add(sdt);
    ASSERT_TRUE(demuxer.ScanBuffer(again.data(), again.size()));
    ASSERT_EQ(demuxer.Services().size(), 8u);
    EXPECT_EQ(std::string(demuxer.Services()[7].service_name.data()), "Service name 7");
}

TEST(ProgramTables, SectionInterruptedByANewSectionStartIsDropped) {
    std::vector<testing::PmtStream> many;
    for (std::uint16_t i = 0; i < 30; ++i)
        many.push_back({0x06, static_cast<std::uint16_t>(0x300 + i), {}});
    many[0].descriptors = testing::LanguageDescriptor("abc");
    // Thirty streams and one language descriptor make a section of 172 bytes, which fits into one
    // packet. The ten extra streams below bring the long one to 282 bytes and so to two packets.
    const auto pmt = testing::SectionPackets(kPmtPid, testing::PmtSection(1, 0x100, many));
    ASSERT_EQ(pmt.size(), 1u);
    std::vector<testing::PmtStream> more = many;
    for (int i = 0; i < 10; ++i)
        more.push_back({0x06, 0x400, testing::LanguageDescriptor("xyz")});
    const auto long_pmt = testing::SectionPackets(kPmtPid, testing::PmtSection(1, 0x100, more));
    ASSERT_EQ(long_pmt.size(), 2u);

    TsStream stream;
    // The short PMT starts while the long one is half gathered and replaces it. The long one's
    // tail then arrives with no unit start and no section to continue, so it has to be ignored.
    stream.AddSection(0, testing::PatSection({{1, kPmtPid}}))
        .Add(long_pmt[0])
        .Add(pmt[0])
        .Add(long_pmt[1]);
    CTsDemuxer demuxer;
    Scan(demuxer, stream);
    ASSERT_EQ(demuxer.Programs().size(), 1u);
    // The two sections differ in their stream count, 30 against 40, so this number tells which of
    // them was parsed.
    EXPECT_EQ(demuxer.Programs()[0].streams.size(), 30u);
}

// Sections whose lengths lie: each is dropped or read only as far as the section holds bytes.
TEST(ProgramTables, MalformedSectionsStayInsideTheirBytes) {
    struct Case {
        const char* name;
        Bytes payload;  // of one PMT packet with unit start
        std::size_t programs;
        std::size_t streams;  // of the first program
    };
    // Section appends the whole body and a CRC whatever the override says, so only the length
    // field lies. The leading 0x00 is the pointer_field, which lets the result serve directly as a
    // packet payload.
    const auto pmt_with = [](unsigned section_length, const Bytes& body) {
        testing::SectionLayout layout;
        layout.table_id = 0x02;
        layout.body = body;
        layout.length_override = section_length;
        Bytes payload{0x00};
        testing::AppendBytes(payload, testing::Section(layout));
        return payload;
    };
    // PCR PID 0x100, no program descriptors, then one entry of type 0x03 on PID 0x101 with no
    // descriptors. Its true section_length is 5 header bytes after the length field, 9 body bytes
    // and 4 CRC bytes, 18 in all.
    const Bytes one_stream{0xE1, 0x00, 0xF0, 0x00, 0x03, 0xE1, 0x01, 0xF0, 0x00};
    // A length that cannot frame a section drops the program altogether. When the frame holds but
    // an inner length runs past it, the program is kept with the streams read up to there: a bad
    // program_info_length hides the entry behind it, while a bad ES_info_length still leaves its
    // own stream counted.
    const Case cases[] = {
        {"well formed", pmt_with(9 + 9, one_stream), 1, 1},
        {"section_length above the body capacity", pmt_with(4000, one_stream), 0, 0},
        {"section_length shorter than the fixed header", pmt_with(5, one_stream), 0, 0},
        {"section_length only the fixed header and CRC", pmt_with(13, one_stream), 1, 0},
        {"program_info_length past the section",
         pmt_with(18, {0xE1, 0x00, 0xFF, 0xFF, 0x03, 0xE1, 0x01, 0xF0, 0x00}), 1, 0},
        {"program descriptor length past the section",
         pmt_with(20, {0xE1, 0x00, 0xF0, 0x02, 0x09, 0xFF, 0x03, 0xE1, 0x01, 0xF0, 0x00}), 1, 0},
        {"ES_info_length past the section",
         pmt_with(18, {0xE1, 0x00, 0xF0, 0x00, 0x03, 0xE1, 0x01, 0xFF, 0xFF}), 1, 1},
        {"descriptor length past the section",
         pmt_with(20, {0xE1, 0x00, 0xF0, 0x00, 0x03, 0xE1, 0x01, 0xF0, 0x02, 0x0A, 0xFF}), 1, 1},
        {"stream entry cut short", pmt_with(16, {0xE1, 0x00, 0xF0, 0x00, 0x03, 0xE1, 0x01}), 1, 0},
        {"header cut by the packet end",
         [] {
             Bytes payload{176};  // pointer_field: the section starts 7 bytes before the end
             payload.resize(177, 0xFF);
             // Seven bytes of the eight up to last_section_number, with a section_length of 18.
             // They end exactly at payload byte 184, so the header is incomplete and no later
             // packet follows to finish it.
             testing::AppendBytes(payload, {0x02, 0xB0, 0x12, 0x00, 0x01, 0xC1, 0x00});
             return payload;
         }(),
         0, 0},
        {"pointer_field past the packet end", Bytes{0xFF, 0x02, 0xB0, 0x12}, 0, 0},
    };
    for (const Case& c : cases) {
        // Names the case in each failure message, since all cases share the checks below. The
        // ASSERT further down ends the whole test, so cases behind a wrong program count do not
        // run.
        SCOPED_TRACE(c.name);
        TsStream stream;
        stream.AddSection(0, testing::PatSection({{1, kPmtPid}}))
            .Add(testing::Packet(kPmtPid, true, c.payload));
        CTsDemuxer demuxer;
        Scan(demuxer, stream);
        ASSERT_EQ(demuxer.Programs().size(), c.programs);
        if (c.programs > 0) {
            EXPECT_EQ(demuxer.Programs()[0].streams.size(), c.streams);
        }
    }
}

TEST(ProgramTables, ShortLanguageDescriptorReadsOnlyItsOwnBytes) {
    TsStream stream;
    stream.AddSection(0, testing::PatSection({{1, kPmtPid}}))
        .AddSection(
            kPmtPid,
            testing::PmtSection(
                1, 0x100,
                {{0x03, 0x101, [] {
                      // Only two letters, then another descriptor with tag 0x05. A reader that
                      // took three bytes regardless of the length would return the tag as the
                      // third character instead of ending after "en".
                      Bytes d = testing::Descriptor(0x0A, {'e', 'n'});
                      testing::AppendBytes(d, testing::Descriptor(0x05, {'X', 'Y', 'Z', 'W'}));
                      return d;
                  }()}}));
    CTsDemuxer demuxer;
    Scan(demuxer, stream);
    ASSERT_EQ(demuxer.Programs().size(), 1u);
    EXPECT_EQ(Language(demuxer.Programs()[0].streams[0].language), "en");
}

TEST(ProgramTables, ServiceDescriptorNamesCutToTheDescriptor) {
    // provider_name_length claims 200 bytes; the descriptor holds 4.
    TsStream stream;
    stream.AddSection(0x11,
                      testing::SdtSection({{9, testing::Descriptor(0x48, {0x01, 200, 'A', 'B'})}}));
    CTsDemuxer demuxer;
    Scan(demuxer, stream);
    ASSERT_EQ(demuxer.Services().size(), 1u);
    // The provider name is cut to the two bytes that remain. Nothing is left for a service name
    // length, so that name stays empty, yet the service is still recorded.
    EXPECT_EQ(std::string(demuxer.Services()[0].provider_name.data()), "AB");
    EXPECT_EQ(demuxer.Services()[0].service_name[0], '\0');
}

TEST(ProgramTables, QueriesByPidAndIndex) {
    TsStream stream;
    stream.AddSection(0, testing::PatSection({{1, 0x1001}, {2, 0x1002}}))
        .AddSection(0x1001,
                    testing::PmtSection(
                        1, 0x100,
                        {{0x06, 0x103, testing::SubtitlingDescriptor({{"fin", 0x10, 1, 2}})},
                         {0x06, 0x500, {}}}))
        .AddSection(0x1002,
                    testing::PmtSection(
                        2, 0x200,
                        {{0x06, 0x500,
                          testing::TeletextDescriptor({{"eng", 1, 0, 0}, {"deu", 1, 0, 0}})}}));
    CTsDemuxer demuxer;
    Scan(demuxer, stream);
    ASSERT_EQ(demuxer.ProgramCount(), 2);
    EXPECT_EQ(demuxer.StreamCount(0), 2);
    EXPECT_EQ(demuxer.StreamCount(1), 1);
    // Index 2 is one past the last program; the count comes back as 0, so callers can loop on it
    // without checking the program index first.
    EXPECT_EQ(demuxer.StreamCount(2), 0);

    // PID 0x500 occurs in both programs on purpose, to pin down which of them each query picks.
    // The result is compared by address: it points into the demuxer's own program list and is not
    // a copy.
    EXPECT_EQ(demuxer.FindStream(0x500), &demuxer.Programs()[0].streams[1]);  // the first one
    EXPECT_EQ(demuxer.FindStream(0x999), nullptr);
    demuxer.SelectVideoStream(0x500);  // the last one
    EXPECT_EQ(demuxer.SelectedVideoProgram(), 1);
    EXPECT_EQ(demuxer.SelectedVideoStream(), 0);
    // An unknown PID clears the earlier selection instead of leaving it in place.
    demuxer.SelectVideoStream(0x999);
    EXPECT_EQ(demuxer.SelectedVideoProgram(), -1);

    StreamSummary summary;
    ASSERT_TRUE(demuxer.CopyStreamSummary(0, 0, summary));
    EXPECT_EQ(summary.stream_type, 0x06);
    EXPECT_EQ(summary.pid, 0x103);
    EXPECT_EQ(summary.selectable, 0u);
    EXPECT_EQ(summary.subtitling_count, 1);
    EXPECT_EQ(summary.teletext_count, 0);
    ASSERT_TRUE(demuxer.CopyStreamSummary(1, 0, summary));
    EXPECT_EQ(summary.teletext_count, 2);

    VideoInfo video;
    // A marker value: if a refused copy wrote to its output, 123 would be gone. Stream index 2 is
    // one past the end of program 0, and program index -1 is refused in the same way.
    video.width = 123;
    EXPECT_FALSE(demuxer.CopyVideoInfo(0, 2, video));
    EXPECT_FALSE(demuxer.CopyVideoInfo(-1, 0, video));
    EXPECT_EQ(video.width, 123);  // untouched
    ASSERT_TRUE(demuxer.CopyVideoInfo(0, 0, video));
    EXPECT_EQ(video.width, 0);
    EXPECT_EQ(video.field_duration_den, 1);
    AudioInfo audio;
    EXPECT_FALSE(demuxer.CopyAudioInfo(5, 0, audio));
    // The copy depends on the indices alone: this stream is teletext and was not probed, and its
    // audio info can still be copied.
    EXPECT_TRUE(demuxer.CopyAudioInfo(1, 0, audio));
}

}  // namespace
}  // namespace velvica::demux
