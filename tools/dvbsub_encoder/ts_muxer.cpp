/*
 * Puts subtitle PES packets into MPEG transport streams. WriteSubtitleTs builds a stream of its
 * own from tables and subtitles. For an existing stream, AnalyseTs first finds the program, its
 * PMT and PCR PIDs and the PIDs in use; AddSubtitleStream takes that result with the same bytes,
 * copies the packets, rewrites the PMT and slips in each display set shortly before its PTS. Both
 * passes rebuild sections with SectionGatherer, which must be fed one PID's packets in stream
 * order.
 */
#include "tools/dvbsub_encoder/ts_muxer.h"

#include <algorithm>

namespace velvica::dvbsub_encoder {
namespace {

constexpr std::uint16_t kStandalonePmtPid = 0x1000;
constexpr std::uint16_t kStandaloneProgram = 1;
constexpr std::uint16_t kTransportStreamId = 1;
constexpr std::uint16_t kOriginalNetworkId = 8492;
constexpr std::int64_t kLeadTicks = 45000;  // half a second

std::uint16_t PacketPid(const std::uint8_t* packet) {
    return static_cast<std::uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
}

bool UnitStart(const std::uint8_t* packet) {
    return (packet[1] & 0x40) != 0;
}

// Offset of the payload in the packet, or -1 when it carries none.
int PayloadOffset(const std::uint8_t* packet) {
    // Bit 1 of the control marks an adaptation field and bit 0 a payload, so 0 and 2 carry none.
    // The field's length byte does not count itself: packet[4] = 7 puts the payload at 4 + 1 + 7 =
    // 12.
    const int control = (packet[3] >> 4) & 0x03;
    if (control == 0 || control == 2)
        return -1;
    int offset = 4;
    if (control == 3)
        offset += 1 + packet[4];
    return offset < static_cast<int>(kTsPacketSize) ? offset : -1;
}

// The PCR base (90 kHz) of a packet's adaptation field, if it has one.
std::optional<std::int64_t> Pcr(const std::uint8_t* packet) {
    const int control = (packet[3] >> 4) & 0x03;
    // Seven bytes are the least that hold the flags and a 6-byte PCR.
    if ((control & 0x02) == 0 || packet[4] < 7 || (packet[5] & 0x10) == 0)
        return std::nullopt;
    const std::uint8_t* p = packet + 6;
    // The 33-bit base lies in four whole bytes and the top bit of the fifth; the 27 MHz extension
    // after it is dropped.
    return (std::int64_t{p[0]} << 25) | (std::int64_t{p[1]} << 17) | (std::int64_t{p[2]} << 9) |
           (std::int64_t{p[3]} << 1) | (p[4] >> 7);
}

// The PTS of a packet that starts a PES packet, if it carries one.
std::optional<std::int64_t> PesPts(const std::uint8_t* packet) {
    const int payload = PayloadOffset(packet);
    // Nine header bytes and five of PTS must lie within this packet.
    if (!UnitStart(packet) || payload < 0 || payload + 14 > static_cast<int>(kTsPacketSize))
        return std::nullopt;
    const std::uint8_t* pes = packet + payload;
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || (pes[7] & 0x80) == 0)
        return std::nullopt;
    const std::uint8_t* p = pes + 9;
    return (std::int64_t{(p[0] >> 1) & 0x07} << 30) | (std::int64_t{p[1]} << 22) |
           (std::int64_t{p[2] >> 1} << 15) | (std::int64_t{p[3]} << 7) | (p[4] >> 1);
}

bool IsVideoType(std::uint8_t type) {
    return type == 0x01 || type == 0x02 || type == 0x1B || type == 0x24;
}

// Gathers the sections of one PID from its packets (pointer_field, sections spanning packets,
// several sections in a packet, 0xFF stuffing).
class SectionGatherer {
public:
    // Calls `done(section)` for each section that this packet completes.
    template <typename Done>
    void Add(const std::uint8_t* packet, Done&& done) {
        const int payload = PayloadOffset(packet);
        if (payload < 0)
            return;
        const std::uint8_t* p = packet + payload;
        const std::uint8_t* end = packet + kTsPacketSize;
        if (UnitStart(packet)) {
            const std::uint8_t pointer = *p++;
            // The pointer counts the bytes that still belong to the section begun earlier; min
            // keeps too large a value inside the packet.
            const std::uint8_t* start = std::min(p + pointer, end);
            if (!section_.empty())
                Take(p, start, done);
            section_.clear();
            p = start;
            while (p < end && *p != 0xFF) {
                section_.clear();
                p = Take(p, end, done);
            }
        } else if (!section_.empty()) {
            // Reached only with a section under way, so packets seen before the first unit start
            // are ignored. Bytes after the section's end are stuffing, as a new section would have
            // set the unit start.
            Take(p, end, done);
        }
    }

private:
    // Appends bytes to the section being gathered; returns where the bytes not used begin.
    template <typename Done>
    const std::uint8_t* Take(const std::uint8_t* p, const std::uint8_t* end, Done&& done) {
        while (p < end) {
            section_.push_back(*p++);
            if (section_.size() >= 3) {
                // The length is known once three bytes are in, and counts what follows them: 0xB0
                // 0x0D gives 3 + 13 = 16 bytes.
                const std::size_t total =
                    3 + ((static_cast<std::size_t>(section_[1] & 0x0F) << 8) | section_[2]);
                if (section_.size() == total) {
                    // The section is cleared right after the call, so done must copy what it wants
                    // to keep.
                    done(section_);
                    section_.clear();
                    return p;
                }
            }
        }
        return p;
    }

    Bytes section_;
};

bool SectionCrcOk(const Bytes& section) {
    // A CRC taken over a section that ends in its own CRC comes to 0. The minimum of 12 bytes,
    // eight of header and four of CRC, covers the fixed positions read afterwards.
    return section.size() >= 12 && Crc32Mpeg(section.data(), section.size()) == 0;
}

struct PmtStreamInfo {
    std::uint8_t type = 0;
    std::uint16_t pid = 0;
};

std::vector<PmtStreamInfo> PmtStreams(const Bytes& section) {
    std::vector<PmtStreamInfo> streams;
    // The stream loop ends before the 4-byte CRC and starts after the program descriptors, whose
    // length is in bytes 10 and 11. The section must have passed SectionCrcOk, or size() - 4 could
    // wrap below zero.
    const std::size_t end = section.size() - 4;
    std::size_t pos = 12 + ((static_cast<std::size_t>(section[10] & 0x0F) << 8) | section[11]);
    while (pos + 5 <= end) {
        PmtStreamInfo info;
        info.type = section[pos];
        info.pid = static_cast<std::uint16_t>(((section[pos + 1] & 0x1F) << 8) | section[pos + 2]);
        streams.push_back(info);
        pos += 5 + ((static_cast<std::size_t>(section[pos + 3] & 0x0F) << 8) | section[pos + 4]);
    }
    return streams;
}

// The PMT section with one more elementary stream at the end of its loop.
Bytes WithStream(const Bytes& section, const PmtStream& stream) {
    Bytes out(section.begin(), section.end() - 4);
    out.push_back(stream.stream_type);
    out.push_back(static_cast<std::uint8_t>(0xE0 | (stream.pid >> 8)));
    out.push_back(static_cast<std::uint8_t>(stream.pid));
    out.push_back(static_cast<std::uint8_t>(0xF0 | (stream.descriptors.size() >> 8)));
    out.push_back(static_cast<std::uint8_t>(stream.descriptors.size()));
    out.insert(out.end(), stream.descriptors.begin(), stream.descriptors.end());
    // Room for the CRC is added before the length is taken, as the length counts it. An 18-byte
    // section plus a stream with 10 descriptor bytes grows to 14 + 5 + 10 + 4 = 33, so length is
    // 30.
    out.insert(out.end(), 4, 0x00);
    const std::size_t length = out.size() - 3;
    out[1] = static_cast<std::uint8_t>((out[1] & 0xF0) | ((length >> 8) & 0x0F));
    out[2] = static_cast<std::uint8_t>(length);
    SealSection(out);
    return out;
}

}  // namespace

Bytes WriteSubtitleTs(const SubtitleStream& stream, const std::vector<SubtitlePes>& pes) {
    // One packetizer serves the whole output, so that the continuity counter of each PID runs on
    // from call to call.
    TsPacketizer packets;
    const Bytes pat = PatSection(kTransportStreamId, {{kStandaloneProgram, kStandalonePmtPid}});
    const Bytes pmt =
        PmtSection(kStandaloneProgram, kNoPcrPid,
                   {{kPrivateDataStreamType, stream.pid, SubtitleStreamDescriptors(stream.entry)}});
    const Bytes sdt = SdtSection(kTransportStreamId, kOriginalNetworkId, kStandaloneProgram,
                                 "Velvica", "Velvica Subtitles");
    Bytes out;
    packets.Section(kPatPid, pat, out);
    packets.Section(kStandalonePmtPid, pmt, out);
    packets.Section(kSdtPid, sdt, out);
    for (const SubtitlePes& one : pes) {
        // Repeating both tables before each display set lets a receiver that joins late find the
        // subtitle PID.
        packets.Section(kPatPid, pat, out);
        packets.Section(kStandalonePmtPid, pmt, out);
        packets.Pes(stream.pid, PesPacket(kPrivateStream1, one.pts, one.page.payload), out);
    }
    return out;
}

TsInput AnalyseTs(const Bytes& ts, std::optional<std::uint16_t> program) {
    TsInput input;
    if (ts.empty() || ts.size() % kTsPacketSize != 0 || ts[0] != 0x47) {
        input.error = "not a transport stream of whole 188-byte packets";
        return input;
    }
    SectionGatherer pat;
    SectionGatherer pmt;
    bool pat_found = false;
    bool pmt_found = false;
    std::set<std::uint16_t> stream_pids;
    std::set<std::uint16_t> video_pids;
    for (std::size_t at = 0; at < ts.size(); at += kTsPacketSize) {
        const std::uint8_t* packet = ts.data() + at;
        if (packet[0] != 0x47) {
            input.error = "lost packet sync at byte " + std::to_string(at);
            return input;
        }
        const std::uint16_t pid = PacketPid(packet);
        // Noted through to the last packet, even after both tables are found, because
        // AddSubtitleStream refuses a PID that occurs here.
        input.used_pids.insert(pid);
        if (pid == kPatPid && !pat_found) {
            pat.Add(packet, [&](const Bytes& section) {
                if (pat_found || section[0] != 0x00 || !SectionCrcOk(section))
                    return;
                // Entries of four bytes start after the 8-byte header and stop before the CRC.
                // Number 0 points to the network table, not to a program; with no program asked
                // for, the first other entry is taken.
                for (std::size_t e = 8; e + 4 <= section.size() - 4; e += 4) {
                    const auto number =
                        static_cast<std::uint16_t>((section[e] << 8) | section[e + 1]);
                    if (number == 0 || (program && *program != number))
                        continue;
                    input.program_number = number;
                    input.pmt_pid =
                        static_cast<std::uint16_t>(((section[e + 2] & 0x1F) << 8) | section[e + 3]);
                    pat_found = true;
                    break;
                }
            });
        } else if (pat_found && !pmt_found && pid == input.pmt_pid) {
            pmt.Add(packet, [&](const Bytes& section) {
                if (pmt_found || section[0] != 0x02 || !SectionCrcOk(section))
                    return;
                // Several programs may share a PMT PID, so the program number in the section
                // decides.
                if (((section[3] << 8) | section[4]) != input.program_number)
                    return;
                input.pcr_pid = static_cast<std::uint16_t>(((section[8] & 0x1F) << 8) | section[9]);
                for (const PmtStreamInfo& stream : PmtStreams(section)) {
                    stream_pids.insert(stream.pid);
                    input.highest_stream_pid = std::max(input.highest_stream_pid, stream.pid);
                    if (IsVideoType(stream.type))
                        video_pids.insert(stream.pid);
                }
                pmt_found = true;
            });
        } else if (pmt_found && stream_pids.contains(pid)) {
            if (const std::optional<std::int64_t> pts = PesPts(packet)) {
                // These are the first PTS in file order, which need not be the lowest, and only
                // packets after the PMT count.
                if (!input.first_pts)
                    input.first_pts = pts;
                if (!input.first_video_pts && video_pids.contains(pid))
                    input.first_video_pts = pts;
            }
        }
    }
    if (!pat_found)
        input.error = program ? "the PAT has no program " + std::to_string(*program)
                              : "no PAT with a program";
    else if (!pmt_found)
        input.error = "no PMT for program " + std::to_string(input.program_number);
    return input;
}

Bytes AddSubtitleStream(const Bytes& ts, const TsInput& input, const SubtitleStream& stream,
                        const std::vector<SubtitlePes>& pes, std::string& error) {
    if (!input.error.empty()) {
        error = input.error;
        return {};
    }
    if (input.used_pids.contains(stream.pid)) {
        error = "PID " + std::to_string(stream.pid) + " is already in use";
        return {};
    }
    const PmtStream added{kPrivateDataStreamType, stream.pid,
                          SubtitleStreamDescriptors(stream.entry)};
    std::vector<SubtitlePes> queue = pes;
    // Stable, since an empty page and the cue that follows it can have the same PTS and must keep
    // their order.
    std::stable_sort(queue.begin(), queue.end(),
                     [](const SubtitlePes& a, const SubtitlePes& b) { return a.pts < b.pts; });

    TsPacketizer packets;
    Bytes out;
    out.reserve(ts.size() + pes.size() * 8 * kTsPacketSize);
    SectionGatherer pmt;
    bool pmt_cc_known = false;
    std::optional<std::int64_t> clock;
    std::size_t next = 0;
    try {
        for (std::size_t at = 0; at < ts.size(); at += kTsPacketSize) {
            const std::uint8_t* packet = ts.data() + at;
            const std::uint16_t pid = PacketPid(packet);
            if (pid == input.pcr_pid) {
                if (const std::optional<std::int64_t> pcr = Pcr(packet))
                    clock = pcr;
            }
            if (input.pcr_pid == kNoPcrPid) {
                // Without a PCR PID the PTS values stand in as the clock. They can step back,
                // between streams or with reordered pictures, so the highest so far is kept.
                if (const std::optional<std::int64_t> pts = PesPts(packet))
                    clock = std::max(clock.value_or(0), *pts);
            }
            // A set with PTS 900000 goes out ahead of the first packet at which the clock has
            // reached 855000. The loop sends several at once when they are due together.
            while (clock && next < queue.size() && *clock >= queue[next].pts - kLeadTicks) {
                packets.Pes(stream.pid,
                            PesPacket(kPrivateStream1, queue[next].pts, queue[next].page.payload),
                            out);
                ++next;
            }
            if (pid != input.pmt_pid) {
                out.insert(out.end(), packet, packet + kTsPacketSize);
                continue;
            }
            if (!pmt_cc_known) {
                // The first PMT packet's own counter seeds the packetizer, so the rewritten
                // packets carry on its numbering. Later ones are counted afresh, as the longer PMT
                // may take more packets than before.
                packets.SetContinuity(pid, static_cast<std::uint8_t>(packet[3] & 0x0F));
                pmt_cc_known = true;
            }
            // Packets of the PMT PID are not copied but rebuilt from their sections. A section
            // that is not this program's PMT is written back unchanged.
            pmt.Add(packet, [&](const Bytes& section) {
                const bool ours = section[0] == 0x02 && SectionCrcOk(section) &&
                                  ((section[3] << 8) | section[4]) == input.program_number;
                packets.Section(pid, ours ? WithStream(section, added) : section, out);
            });
        }
    } catch (const std::exception& e) {
        error = e.what();
        return {};
    }
    // Sets due after the last clock value, or all of them when no clock was seen, are appended at
    // the end.
    for (; next < queue.size(); ++next) {
        packets.Pes(stream.pid,
                    PesPacket(kPrivateStream1, queue[next].pts, queue[next].page.payload), out);
    }
    return out;
}

}  // namespace velvica::dvbsub_encoder
