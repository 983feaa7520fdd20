// Reads PES headers and probes streams from arbitrary transport packets.
//
// Input: one byte choosing the stream types of PIDs 0x100 (video: MPEG-1, MPEG-2, H.264, or
// MPEG audio) and 0x101 (audio: MPEG-1, MPEG-2, LATM, AC-3, or a private stream declared AC-3;
// PID 0x102 is a DVB subtitle stream), then 188-byte packets (the last one filled up with 0xFF). A
// packet of PID 0x100 or 0x101 probes that stream, any other PID a stream chosen by its byte 3.
// Each packet is copied into a block of exactly 188 bytes so that a read past it is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "filter/demux/ts_demuxer.h"
#include "filter/demux/ts_packet.h"
#include "tests/demux/ts_builder.h"

namespace {

using velvica::demux::CTsDemuxer;
namespace builder = velvica::demux::testing;

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

void LoadTables(CTsDemuxer& demuxer, std::uint8_t choice) {
    static constexpr std::uint8_t kVideo[] = {0x01, 0x02, 0x1B, 0x03};
    static constexpr std::uint8_t kAudio[] = {0x03, 0x04, 0x11, 0x81, 0x06};
    const std::uint8_t video = kVideo[choice % 4];
    const std::uint8_t audio = kAudio[(choice >> 2) % 5];
    builder::TsStream tables;
    tables.AddSection(0, builder::PatSection({{1, 0x1000}}))
        .AddSection(0x1000,
                    builder::PmtSection(
                        1, 0x100,
                        {{video, 0x100, {}},
                         {audio, 0x101, builder::Ac3Descriptor()},
                         {0x06, 0x102, builder::SubtitlingDescriptor({{"fin", 0x10, 1, 2}})}}));
    demuxer.SetRunMode(CTsDemuxer::kRunModeScanOnly);
    demuxer.ScanBuffer(tables.data(), tables.size());
    Check(demuxer.ProgramCount() == 1 && demuxer.StreamCount(0) == 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    CTsDemuxer demuxer;
    LoadTables(demuxer, data[0]);

    for (std::size_t at = 1; at < size; at += 188) {
        const std::size_t length = size - at < 188 ? size - at : 188;
        const auto packet = std::make_unique<std::uint8_t[]>(188);
        std::fill(packet.get(), packet.get() + 188, 0xFF);
        std::copy(data + at, data + at + length, packet.get());

        velvica::demux::PesHeaderInfo info{};
        const velvica::HRESULT header = demuxer.ParsePesPacket(packet.get(), 0, info);
        if (header == velvica::S_OK) {
            Check(info.payload_offset >= 4 && info.payload_offset <= 188);
            Check(info.pts >= 0 && info.pts < (std::int64_t{1} << 33));
        } else {
            Check(velvica::demux::PayloadOffset(packet.get()) < 0);
        }

        const std::uint16_t pid = velvica::demux::PacketPid(packet.get());
        const int stream = pid == 0x100 ? 0 : pid == 0x101 ? 1 : packet[3] % 3;
        const velvica::HRESULT probe = demuxer.ParsePesPacket(packet.get(), 0, 0, stream);
        Check(probe == header);
    }
    return 0;
}
