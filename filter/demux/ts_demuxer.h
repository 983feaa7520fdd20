#pragma once

// CTsDemuxer: what the filter knows about the transport stream it receives. It gathers the
// PAT, the PMTs and the SDT from the scanned chunks, probes the first PES packets of every
// stream it can play for its format, reads PES headers for the demuxing thread and analyses
// the played video stream's PES packets.
//
// Threads: ScanBuffer and the probe-mode calls run on the parsing thread; AddSectionPacket for
// the SDT, ParsePesPacket in header mode and the Analyze calls run on the demuxing thread,
// which starts only after the tables are complete. The demuxer takes no lock of its own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "filter/demux/control_records.h"
#include "filter/demux/pes_header.h"
#include "filter/demux/section_buffer.h"
#include "filter/demux/stream_info.h"
#include "filter/demux/video_probe.h"
#include "filter/demux/video_probe_state.h"
#include "platform/com/hresult.h"

namespace velvica::demux {

class CTsDemuxer {
public:
    // Returns a millisecond tick; differences are taken in unsigned 32-bit arithmetic.
    using TickSource = std::function<std::uint32_t()>;

    static constexpr std::uint8_t kRunModePlay = 1;
    static constexpr std::uint8_t kRunModeScanOnly = 2;
    static constexpr std::uint8_t kSourceMulticast = 1;
    static constexpr std::uint8_t kSourceFile = 2;

    static constexpr std::int32_t kPacketSize = 188;
    static constexpr std::int32_t kChunkSize = 65800;
    // Play-mode limits of the scan.
    static constexpr std::uint32_t kScanTimeLimitMs = 2500;
    static constexpr std::uint64_t kScanByteCap = 25'000'000;
    // Video streams that are probed: the first programs, and the first streams of each.
    static constexpr int kProbePrograms = 20;
    static constexpr int kProbeStreams = 50;

    CTsDemuxer();
    ~CTsDemuxer();
    CTsDemuxer(const CTsDemuxer&) = delete;
    CTsDemuxer& operator=(const CTsDemuxer&) = delete;

    // Configuration, copied in by the filter before scanning starts.
    void SetRunMode(std::uint8_t mode) noexcept { run_mode_ = mode; }
    void SetSourceKind(std::uint8_t kind) noexcept { source_kind_ = kind; }
    void SetByteLimit(std::uint64_t bytes) noexcept { byte_limit_ = bytes; }
    void SetTickSource(TickSource tick);
    std::uint8_t RunMode() const noexcept { return run_mode_; }
    std::uint8_t SourceKind() const noexcept { return source_kind_; }
    std::int32_t PacketSize() const noexcept { return kPacketSize; }

    // Scans one received chunk. Returns false once the stream is rejected (the caller stops
    // and discards), true otherwise. Within a chunk, packets whose sync bytes are out of place
    // are passed over and the scan goes on where the sync byte repeats at packet steps.
    bool ScanBuffer(const std::uint8_t* chunk, std::int32_t length);

    // Feeds the 188-byte packet at chunk + offset to the section buffer of `kind` and parses
    // the table when a section completes. A complete table takes no more sections.
    void AddSectionPacket(const std::uint8_t* chunk, std::int32_t offset, TableKind kind);

    // Header mode: fills `info` for the packet at chunk + offset (zeroed by the caller).
    // Probe mode: probes the packet for the stream programs[program].streams[stream].
    // Both return E_FAIL when the packet carries no payload; probe mode also for indices that
    // name no stream.
    HRESULT ParsePesPacket(const std::uint8_t* chunk, std::int32_t offset,
                           PesHeaderInfo& info) const;
    HRESULT ParsePesPacket(const std::uint8_t* chunk, std::int32_t offset, int program, int stream);

    // Probe-mode header readers for programs[program].streams[stream], over [begin, end).
    void ProbeMpegAudio(const std::uint8_t* begin, const std::uint8_t* end, int program,
                        int stream);
    void ProbeAc3(const std::uint8_t* begin, const std::uint8_t* end, int program, int stream);
    void ProbeLatm(const std::uint8_t* begin, const std::uint8_t* end, int program, int stream);
    HRESULT SearchMpegVideo(const std::uint8_t* begin, const std::uint8_t* end, int program,
                            int stream);
    HRESULT SearchAvcVideo(const std::uint8_t* begin, const std::uint8_t* end, int program,
                           int stream);

    // Play-time analysis of one reassembled PES payload of the stream SelectVideoStream named.
    void AnalyzeMpegVideo(const std::uint8_t* payload, std::size_t length, MpegVideoPesInfo& info);
    void AnalyzeAvcVideo(const std::uint8_t* payload, std::size_t length, AvcPesInfo& info);

    // Flags the filter's threads read.
    bool AreTablesComplete() const noexcept { return tables_complete_; }
    bool IsRejected() const noexcept { return rejected_; }
    bool IsServiceFound() const noexcept { return service_found_; }
    bool IsPatComplete() const noexcept { return pat_.complete; }
    bool ArePmtsParsed() const noexcept { return pmt_.complete; }
    bool IsSdtComplete() const noexcept { return sdt_.complete; }
    bool AreStreamsProbed() const noexcept { return streams_probed_; }

    // The tables found so far.
    const std::vector<PatEntry>& PatEntries() const noexcept { return pat_entries_; }
    const std::vector<ProgramInfo>& Programs() const noexcept { return programs_; }
    const std::vector<ServiceInfo>& Services() const noexcept { return services_; }
    int ProgramCount() const noexcept { return static_cast<int>(programs_.size()); }
    // 0 for an index that names no program.
    int StreamCount(int program) const noexcept;
    int ServiceCount() const noexcept { return static_cast<int>(services_.size()); }

    // The first stream, in program order then stream order, with this PID; null when none.
    StreamInfo* FindStream(std::uint16_t pid) noexcept;
    const StreamInfo* FindStream(std::uint16_t pid) const noexcept;
    // Names the last stream (same order) with this PID as the played video stream, or none
    // when no stream has it. Choosing another stream starts its play-time state afresh.
    void SelectVideoStream(std::uint16_t pid);
    int SelectedVideoProgram() const noexcept { return selected_program_; }
    int SelectedVideoStream() const noexcept { return selected_stream_; }
    // The pmt_pid of the first PAT entry with this program number, 0 when none.
    std::uint16_t GetPmtPid(std::uint16_t program_number) const noexcept;

    // Copies of one stream's records. Return false, leaving the record untouched, for indices
    // that name no stream.
    bool CopyStreamSummary(int program, int stream, StreamSummary& summary) const noexcept;
    bool CopyVideoInfo(int program, int stream, VideoInfo& info) const noexcept;
    bool CopyAudioInfo(int program, int stream, AudioInfo& info) const noexcept;

private:
    SectionBuffer& Buffer(TableKind kind) noexcept;
    void ParseSection(TableKind kind);
    void OnPmtParsed(ProgramInfo program);
    void ScanPacket(const std::uint8_t* chunk, std::int32_t offset);
    // False when the play-mode limits end the scan before this chunk is parsed.
    bool WithinScanLimits();

    StreamInfo* Stream(int program, int stream) noexcept;
    const StreamInfo* Stream(int program, int stream) const noexcept;
    VideoProbe* ProbeOf(int program, int stream) noexcept;
    VideoProbeSlot* Slot(int program, int stream) noexcept;
    void ProbeVideoStart(const std::uint8_t* es, const std::uint8_t* end, int program, int stream);
    HRESULT SearchVideo(const std::uint8_t* begin, const std::uint8_t* end, int program,
                        int stream);

    TickSource tick_;

    bool first_chunk_pending_ = true;
    bool rejected_ = false;
    std::uint32_t start_tick_ = 0;
    std::uint64_t chunks_scanned_ = 0;

    std::uint8_t run_mode_ = kRunModePlay;
    std::uint8_t source_kind_ = kSourceMulticast;
    std::uint64_t byte_limit_ = 0;

    SectionBuffer pat_;
    SectionBuffer pmt_;
    SectionBuffer sdt_;

    std::vector<PatEntry> pat_entries_;
    std::vector<ProgramInfo> programs_;
    std::vector<ServiceInfo> services_;

    bool streams_probed_ = false;
    bool tables_complete_ = false;
    bool service_found_ = false;

    int selected_program_ = -1;
    int selected_stream_ = -1;

    // Probing and play-time state of the video header readers: one probe per video stream of
    // the first kProbePrograms programs and kProbeStreams streams, made when its PMT is parsed.
    std::vector<VideoProbe> video_probes_;
    std::unique_ptr<NalBuffer> nal_;
    VideoPlayState play_;
};

}  // namespace velvica::demux
