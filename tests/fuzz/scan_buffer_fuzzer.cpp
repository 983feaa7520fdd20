// Feeds arbitrary chunks to the demuxer's scan, as the parsing thread would, and every whole
// packet of each chunk to the section gatherer and to both PES modes.
//
// Input: one flag byte (bit 0: scan-only mode, bit 1: file source, bits 2-7: the file size in
// 4 KB units), then records of a big-endian u16 chunk length, a tick step (in 20 ms) and the
// chunk's bytes (fewer when the input ends). Each chunk is copied into a block of exactly its
// size so that a read past it is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "filter/demux/ts_demuxer.h"

namespace {

using velvica::demux::CTsDemuxer;

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

void CheckRecords(const CTsDemuxer& demuxer) {
    for (const auto& program : demuxer.Programs()) {
        for (const auto& stream : program.streams) {
            Check(stream.language[3] == '\0');
            for (const auto& entry : stream.subtitling)
                Check(entry.language[3] == '\0');
            for (const auto& entry : stream.teletext)
                Check(entry.language[3] == '\0');
        }
    }
    Check(!demuxer.IsRejected() || demuxer.AreTablesComplete() ||
          demuxer.RunMode() == CTsDemuxer::kRunModeScanOnly);
}

void FeedPackets(CTsDemuxer& demuxer, const std::uint8_t* chunk, std::int32_t length,
                 std::uint8_t salt) {
    int index = 0;
    for (std::int32_t offset = 0; length - offset >= 188; offset += 188, ++index) {
        const auto kind = static_cast<velvica::demux::TableKind>((index + salt) % 3);
        demuxer.AddSectionPacket(chunk, offset, kind);

        velvica::demux::PesHeaderInfo info{};
        if (demuxer.ParsePesPacket(chunk, offset, info) == velvica::S_OK) {
            Check(info.payload_offset >= offset + 4 && info.payload_offset <= offset + 188);
            Check(info.pts >= 0 && info.pts < (std::int64_t{1} << 33));
            Check(info.pts_present || info.pts == 0);
        }

        const int programs = demuxer.ProgramCount();
        if (programs > 0) {
            const int program = chunk[offset + 3] % programs;
            const int streams = demuxer.StreamCount(program);
            if (streams > 0)
                demuxer.ParsePesPacket(chunk, offset, program, chunk[offset + 2] % streams);
        }
    }
}

void Analyze(CTsDemuxer& demuxer, const std::uint8_t* chunk, std::int32_t length) {
    if (demuxer.ProgramCount() == 0 || demuxer.StreamCount(0) == 0)
        return;
    demuxer.SelectVideoStream(demuxer.Programs()[0].streams[0].pid);
    velvica::demux::MpegVideoPesInfo mpeg{};
    demuxer.AnalyzeMpegVideo(chunk, static_cast<std::size_t>(length), mpeg);
    velvica::demux::AvcPesInfo avc{};
    demuxer.AnalyzeAvcVideo(chunk, static_cast<std::size_t>(length), avc);
    Check(avc.au_count >= 0 && avc.au_count <= 50);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t flags = data[0];
    std::uint32_t now = 1000;
    CTsDemuxer demuxer;
    demuxer.SetRunMode((flags & 1) ? CTsDemuxer::kRunModeScanOnly : CTsDemuxer::kRunModePlay);
    demuxer.SetSourceKind((flags & 2) ? CTsDemuxer::kSourceFile : CTsDemuxer::kSourceMulticast);
    demuxer.SetByteLimit(static_cast<std::uint64_t>(flags >> 2) * 4096);
    demuxer.SetTickSource([&now] { return now; });

    std::size_t at = 1;
    std::uint8_t salt = 0;
    while (at + 3 <= size) {
        const std::size_t wanted = (static_cast<std::size_t>(data[at]) << 8) | data[at + 1];
        now += static_cast<std::uint32_t>(data[at + 2]) * 20;
        at += 3;
        const std::size_t length = wanted < size - at ? wanted : size - at;
        // An exact-size block, so that reading past the chunk is a heap overflow.
        const auto chunk = std::make_unique<std::uint8_t[]>(length);
        std::copy(data + at, data + at + length, chunk.get());
        at += length;

        const auto length32 = static_cast<std::int32_t>(length);
        const bool accepted = demuxer.ScanBuffer(chunk.get(), length32);
        Check(accepted || demuxer.IsRejected());
        CheckRecords(demuxer);
        FeedPackets(demuxer, chunk.get(), length32, salt++);
        Analyze(demuxer, chunk.get(), length32);
        CheckRecords(demuxer);
    }
    return 0;
}
