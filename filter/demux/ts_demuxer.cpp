/*
 * Scans chunks of a transport stream until its tables and stream formats are known, then answers
 * queries about them. ScanBuffer checks the first chunk, applies the scan limits, and hands
 * aligned packets to ScanPacket, which feeds sections and probes streams. The order is fixed by
 * the data: the PAT names the PMT PIDs, and each parsed PMT adds the streams to probe. Completion
 * is published through tables_complete_, which is also set when the stream is rejected or a limit
 * is reached, so it does not prove that every table was found.
 */
#include "filter/demux/ts_demuxer.h"

#include <cstring>
#include <utility>

#include "filter/demux/program_tables.h"
#include "filter/demux/ts_packet.h"
#include "platform/sync/tick.h"

namespace velvica::demux {

namespace {

// Packets whose sync bytes, one packet apart, confirm a packet position found after the
// packets lost their alignment.
constexpr std::int32_t kConfirmPackets = 3;

// The first position from `from` on where the sync byte repeats kConfirmPackets times, a
// packet apart, inside the chunk; `length` when there is none.
std::int32_t NextAlignedPacket(const std::uint8_t* chunk, std::int32_t length, std::int32_t from) {
    // Keeps the last confirming byte inside the chunk. With 188-byte packets and a length of
    // 65800, last is 65424, so the highest candidate 65423 reads up to 65799. A short chunk makes
    // last negative, the loop is skipped, and the cast below never sees a negative size.
    const std::int32_t last = length - (kConfirmPackets - 1) * kTsPacketSize;
    while (from < last) {
        const auto* found = static_cast<const std::uint8_t*>(
            std::memchr(chunk + from, kTsSyncByte, static_cast<std::size_t>(last - from)));
        if (found == nullptr)
            break;
        const auto at = static_cast<std::int32_t>(found - chunk);
        bool confirmed = true;
        for (std::int32_t n = 1; n < kConfirmPackets && confirmed; ++n)
            confirmed = chunk[at + n * kTsPacketSize] == kTsSyncByte;
        if (confirmed)
            return at;
        // The byte was an ordinary payload value equal to the sync byte; the search resumes just
        // behind it.
        from = at + 1;
    }
    return length;
}

}  // namespace

CTsDemuxer::CTsDemuxer()
    : tick_([] { return velvica::GetTickCount(); }), nal_(std::make_unique<NalBuffer>()) {}

CTsDemuxer::~CTsDemuxer() = default;

void CTsDemuxer::SetTickSource(TickSource tick) {
    // An empty source is ignored, so tick_ can be called without a check.
    if (tick)
        tick_ = std::move(tick);
}

bool CTsDemuxer::ScanBuffer(const std::uint8_t* chunk, std::int32_t length) {
    if (rejected_) {
        // Scan-only mode gets here from the second chunk on, after its rejected first chunk has
        // been scanned; this is where its scan is marked complete.
        tables_complete_ = true;
        return false;
    }
    // A null or negative chunk counts as empty. If it is the first one, no sync byte is found and
    // the stream is rejected.
    if (chunk == nullptr || length < 0)
        length = 0;

    std::int32_t start = 0;
    if (first_chunk_pending_) {
        first_chunk_pending_ = false;
        start_tick_ = tick_();
        std::int32_t sync = -1;
        for (std::int32_t i = 0; i < length && i < kPacketSize; ++i) {
            if (chunk[i] == kTsSyncByte) {
                sync = i;
                break;
            }
        }
        // The first chunk must begin on a packet and hold whole packets. 65800 bytes are exactly
        // 350 packets and pass; a sync byte first found at 4, or a length of 65801, rejects the
        // stream.
        if (sync != 0 || length % kPacketSize != 0) {
            rejected_ = true;
            if (run_mode_ != kRunModeScanOnly) {
                tables_complete_ = true;
                return false;
            }
            // Scan-only mode looks at what this chunk holds from its first sync byte on.
            start = sync < 0 ? length : sync;
        }
    }

    // True although nothing is parsed: reaching a limit ends the scan but does not reject the
    // stream.
    if (!WithinScanLimits())
        return true;

    // A packet is parsed when it starts with the sync byte and so does its successor in the
    // chunk: a datagram of odd length or a run of garbage would otherwise shift every later
    // packet of the chunk, and a packet cut short would feed foreign bytes to the tables.
    // After such damage the scan goes on where the sync byte repeats at packet steps.
    std::int32_t offset = start;
    // Fewer than 188 bytes at the end are dropped; nothing is carried over to the next chunk.
    while (length - offset >= kPacketSize) {
        const std::int32_t next = offset + kPacketSize;
        // The length test comes first, so the last packet is accepted on its own sync byte without
        // reading past the chunk.
        if (chunk[offset] == kTsSyncByte && (next >= length || chunk[next] == kTsSyncByte)) {
            ScanPacket(chunk, offset);
            offset = next;
        } else {
            // Starting one byte further guarantees progress. When no position is confirmed the
            // result is length, which ends the loop.
            offset = NextAlignedPacket(chunk, length, offset + 1);
        }
    }

    if (!tables_complete_) {
        // The SDT is not waited for, so tables_complete_ can be true while no service is known.
        if (pat_.complete && pmt_.complete && streams_probed_) {
            tables_complete_ = true;
        } else if (run_mode_ != kRunModeScanOnly && source_kind_ == kSourceFile &&
                   chunks_scanned_ * kChunkSize >= byte_limit_) {
            // The whole file has been scanned; no chunk will follow.
            tables_complete_ = true;
        }
    }
    return true;
}

// Scan-only mode has no limits, a live source is limited by time, and a file by bytes counted in
// whole chunks. The call counts the chunk, so it must be made once per chunk.
bool CTsDemuxer::WithinScanLimits() {
    if (run_mode_ == kRunModeScanOnly)
        return true;
    if (source_kind_ != kSourceFile) {
        // Unsigned subtraction survives a tick wrap: from 0xFFFFFF00 to 0x00000100 gives 512 ms.
        const std::uint32_t elapsed = tick_() - start_tick_;
        if (elapsed > kScanTimeLimitMs) {
            tables_complete_ = true;
            return false;
        }
        return true;
    }
    ++chunks_scanned_;
    const std::uint64_t scanned_before = (chunks_scanned_ - 1) * kChunkSize;
    // The cap refuses a chunk that would cross it: 379 chunks make 24,938,200 bytes, and the 380th
    // would make 25,004,000. The byte limit refuses only a chunk that starts at or past it, so a
    // final partial chunk is still scanned. A limit of 0 refuses the first chunk.
    if (chunks_scanned_ * kChunkSize > kScanByteCap || scanned_before >= byte_limit_) {
        tables_complete_ = true;
        return false;
    }
    return true;
}

void CTsDemuxer::ScanPacket(const std::uint8_t* chunk, std::int32_t offset) {
    const std::uint16_t pid = PacketPid(chunk + offset);

    if (pid == kSdtPid && !sdt_.complete)
        AddSectionPacket(chunk, offset, TableKind::kSdt);

    if (!pat_.complete) {
        if (pid == kPatPid)
            AddSectionPacket(chunk, offset, TableKind::kPat);
        // Until the PAT is complete no PMT PID is known, so other packets are of no use; the
        // packet that completes the PAT ends here too.
        return;
    }

    if (!pmt_.complete) {
        // One feed per packet, however many PAT entries name this PID: feeding a packet twice
        // would gather its bytes twice.
        for (const PatEntry& entry : pat_entries_) {
            // Program number 0 gives the network PID rather than a PMT, so it is never fed as one.
            if (entry.pmt_pid == pid && entry.program_number != 0 && !entry.pmt_parsed) {
                AddSectionPacket(chunk, offset, TableKind::kPmt);
                break;
            }
        }
    }

    // Probing starts with the first parsed PMT and does not wait for the others. The loop does not
    // stop at a match, so a PID listed by several programs is probed for each of them.
    int unprobed = 0;
    for (std::size_t p = 0; p < programs_.size(); ++p) {
        std::vector<StreamInfo>& streams = programs_[p].streams;
        for (std::size_t s = 0; s < streams.size(); ++s) {
            if (!streams[s].selectable || streams[s].probed)
                continue;
            // Counted before the packet is parsed, so the packet that settles the last stream
            // still leaves a count of 1 and a later packet sets streams_probed_.
            ++unprobed;
            if (streams[s].pid == pid) {
                ParsePesPacket(chunk, offset, static_cast<int>(p), static_cast<int>(s));
            }
        }
    }
    if (pmt_.complete && unprobed == 0)
        streams_probed_ = true;
}

SectionBuffer& CTsDemuxer::Buffer(TableKind kind) noexcept {
    switch (kind) {
        case TableKind::kPat:
            return pat_;
        case TableKind::kPmt:
            return pmt_;
        case TableKind::kSdt:
            return sdt_;
    }
    return pat_;
}

void CTsDemuxer::AddSectionPacket(const std::uint8_t* chunk, std::int32_t offset, TableKind kind) {
    SectionBuffer& buffer = Buffer(kind);
    if (buffer.complete)
        return;
    const std::uint8_t* packet = chunk + offset;
    const std::int32_t payload = PayloadOffset(packet);
    if (payload < 0)
        return;
    const std::uint8_t* data = packet + payload;
    const std::uint8_t* end = packet + kTsPacketSize;

    if (!PayloadUnitStart(packet)) {
        buffer.Append(kind, data, end);
        if (buffer.IsWhole(kind))
            ParseSection(kind);
        return;
    }

    // The pointer_field: the bytes before the new section finish the one being gathered.
    const std::uint8_t pointer = *data++;
    // A pointer reaching past the packet is clamped to its end: with 183 bytes left, a pointer of
    // 200 gives an empty new section and no read beyond the packet.
    const std::uint8_t* section = pointer < end - data ? data + pointer : end;
    if (buffer.collecting && pointer != 0) {
        buffer.Append(kind, data, section);
        if (buffer.IsWhole(kind))
            ParseSection(kind);
    }
    // The section finished just above may have completed the table, in which case the new one must
    // not be started.
    if (buffer.complete)
        return;

    // Only the section the pointer_field designates is started. A section that is not taken
    // (wrong table_id, malformed length) leaves the buffer idle, so the packets that continue
    // it are not gathered either.
    buffer.Start(kind, section, end);
    if (buffer.IsWhole(kind))
        ParseSection(kind);
}

void CTsDemuxer::ParseSection(TableKind kind) {
    switch (kind) {
        case TableKind::kPat:
            ParsePat(pat_, pat_entries_);
            break;
        case TableKind::kPmt:
            OnPmtParsed(ParsePmt(pmt_));
            break;
        case TableKind::kSdt:
            ParseSdt(sdt_, service_found_, services_);
            break;
    }
    // Clearing comes last because OnPmtParsed still reads pmt_.program_number.
    Buffer(kind).Clear();
}

void CTsDemuxer::OnPmtParsed(ProgramInfo program) {
    // The index the program is about to get, taken before push_back; the probes are keyed by it.
    const int index = static_cast<int>(programs_.size());
    programs_.push_back(std::move(program));

    // Video streams get their probe now, so that probing itself never allocates.
    const std::vector<StreamInfo>& streams = programs_.back().streams;
    if (index < kProbePrograms) {
        for (int s = 0; s < static_cast<int>(streams.size()) && s < kProbeStreams; ++s) {
            if (!streams[s].selectable || !IsVideoStream(streams[s].stream_type))
                continue;
            VideoProbe& probe = video_probes_.emplace_back();
            probe.program = index;
            probe.stream = s;
            // The bytes are left uninitialised, which is fine because searches read only the first
            // count bytes.
            probe.data = std::make_unique_for_overwrite<std::uint8_t[]>(VideoProbe::kCapacity);
        }
    }

    bool all_parsed = true;
    for (PatEntry& entry : pat_entries_) {
        // Entries sharing the number are marked together, and number 0 is marked because no PMT
        // will come for it. With entries 0, 1 and 2, the PMT of program 1 marks 0 and 1, and that
        // of program 2 completes the set.
        if (entry.program_number == pmt_.program_number || entry.program_number == 0) {
            entry.pmt_parsed = true;
        }
        all_parsed = all_parsed && entry.pmt_parsed;
    }
    if (all_parsed)
        pmt_.complete = true;
}

int CTsDemuxer::StreamCount(int program) const noexcept {
    if (program < 0 || program >= ProgramCount())
        return 0;
    return static_cast<int>(programs_[static_cast<std::size_t>(program)].streams.size());
}

StreamInfo* CTsDemuxer::Stream(int program, int stream) noexcept {
    // A bad program index is caught here too, since StreamCount then returns 0.
    if (stream < 0 || stream >= StreamCount(program))
        return nullptr;
    return &programs_[static_cast<std::size_t>(program)].streams[static_cast<std::size_t>(stream)];
}

const StreamInfo* CTsDemuxer::Stream(int program, int stream) const noexcept {
    if (stream < 0 || stream >= StreamCount(program))
        return nullptr;
    return &programs_[static_cast<std::size_t>(program)].streams[static_cast<std::size_t>(stream)];
}

StreamInfo* CTsDemuxer::FindStream(std::uint16_t pid) noexcept {
    for (ProgramInfo& program : programs_) {
        for (StreamInfo& stream : program.streams) {
            if (stream.pid == pid)
                return &stream;
        }
    }
    return nullptr;
}

const StreamInfo* CTsDemuxer::FindStream(std::uint16_t pid) const noexcept {
    // The cast is sound because the other overload changes nothing.
    return const_cast<CTsDemuxer*>(this)->FindStream(pid);
}

void CTsDemuxer::SelectVideoStream(std::uint16_t pid) {
    int program = -1;
    int stream = -1;
    for (int p = 0; p < ProgramCount(); ++p) {
        for (int s = 0; s < StreamCount(p); ++s) {
            if (programs_[static_cast<std::size_t>(p)].streams[static_cast<std::size_t>(s)].pid ==
                pid) {
                // No break here: a later match overwrites an earlier one, unlike FindStream, which
                // stops at the first.
                program = p;
                stream = s;
            }
        }
    }
    // Selecting the same stream again keeps its play-time state.
    if (program != selected_program_ || stream != selected_stream_)
        play_ = VideoPlayState{};
    selected_program_ = program;
    selected_stream_ = stream;
}

std::uint16_t CTsDemuxer::GetPmtPid(std::uint16_t program_number) const noexcept {
    for (const PatEntry& entry : pat_entries_) {
        if (entry.program_number == program_number)
            return entry.pmt_pid;
    }
    // 0 cannot be confused with a real PMT PID, as PID 0 carries the PAT.
    return 0;
}

bool CTsDemuxer::CopyStreamSummary(int program, int stream, StreamSummary& summary) const noexcept {
    const StreamInfo* info = Stream(program, stream);
    if (info == nullptr)
        return false;
    // An AC-3 stream declared as 0x06 still shows 0x06 here until its first PES start has been
    // probed.
    summary.stream_type = info->stream_type;
    summary.pid = info->pid;
    summary.selectable = info->selectable ? 1 : 0;
    summary.language = info->language;
    summary.subtitling_count = static_cast<std::int32_t>(info->subtitling.size());
    summary.teletext_count = static_cast<std::int32_t>(info->teletext.size());
    return true;
}

bool CTsDemuxer::CopyVideoInfo(int program, int stream, VideoInfo& video) const noexcept {
    const StreamInfo* info = Stream(program, stream);
    if (info == nullptr)
        return false;
    // The probed flag is not consulted: before probing the copy holds the defaults, such as width
    // 0 and a field duration of 0/1.
    video.width = info->width;
    video.height = info->height;
    video.aspect_x = info->aspect_x;
    video.aspect_y = info->aspect_y;
    video.afd = info->afd;
    video.field_duration_num = info->field_duration_num;
    video.field_duration_den = info->field_duration_den;
    video.profile = info->profile;
    video.level = info->level;
    video.bitrate = info->bit_rate;
    video.scan_type = info->scan_type;
    return true;
}

bool CTsDemuxer::CopyAudioInfo(int program, int stream, AudioInfo& audio) const noexcept {
    const StreamInfo* info = Stream(program, stream);
    if (info == nullptr)
        return false;
    audio.channels = info->channels;
    audio.layer = info->layer;
    audio.version = info->version;
    audio.sample_rate = info->sample_rate;
    // Taken from audio_bit_rate; bit_rate is the field that CopyVideoInfo reports.
    audio.bitrate = info->audio_bit_rate;
    return true;
}

}  // namespace velvica::demux
