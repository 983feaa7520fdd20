/*
 * Loads transport stream fixtures from disk and turns them into the video PES payloads that
 * benchmarks feed on. Data runs from file bytes through a table scan, which yields the video PIDs,
 * to a packet walk that gathers each PID's payloads. Two function-local maps keep the bytes and
 * the reassembled payloads by fixture name, so the costly work happens on the first request for a
 * name.
 */
#include "bench/fixture_streams.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>

#include "filter/demux/ts_demuxer.h"

namespace velvica::bench {

const std::vector<std::string>& FixtureNames() {
    static const std::vector<std::string> names = {
        "mpeg2_sd_4x3.ts", "mpeg2_sd_16x9_ac3.ts",      "mpeg1_sif.ts",   "h264_small.ts",
        "h264_cropped.ts", "h264_sd_interlaced_ac3.ts", "two_programs.ts"};
    return names;
}

const std::vector<std::uint8_t>& Fixture(const std::string& name) {
    static std::map<std::string, std::vector<std::uint8_t>> loaded;
    auto found = loaded.find(name);
    if (found != loaded.end()) {
        return found->second;
    }
    std::string path = std::string(VELVICA_FIXTURE_DIR) + "/" + name;
    std::ifstream file(path, std::ios::binary);
    // Throwing before the emplace leaves no entry behind, so a later call for the same name tries
    // the file again.
    if (!file) {
        throw std::runtime_error("cannot open " + path);
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                    std::istreambuf_iterator<char>()};
    // Map nodes do not move when others are inserted, so references handed out earlier stay valid.
    return loaded.emplace(name, std::move(bytes)).first->second;
}

std::vector<VideoPayloads> ReassembleVideo(const std::vector<std::uint8_t>& ts) {
    using demux::CTsDemuxer;
    // The PMTs: a scan-only pass over the whole stream finds every program.
    CTsDemuxer tables;
    tables.SetRunMode(CTsDemuxer::kRunModeScanOnly);
    for (std::size_t at = 0; at < ts.size(); at += CTsDemuxer::kChunkSize) {
        std::size_t length = std::min<std::size_t>(CTsDemuxer::kChunkSize, ts.size() - at);
        tables.ScanBuffer(ts.data() + at, static_cast<std::int32_t>(length));
    }

    std::vector<VideoPayloads> videos;
    for (const demux::ProgramInfo& program : tables.Programs()) {
        for (const demux::StreamInfo& stream : program.streams) {
            // MPEG-1 video, MPEG-2 video and H.264; audio and other stream types are passed over.
            if (stream.stream_type == 0x01 || stream.stream_type == 0x02 ||
                stream.stream_type == 0x1B) {
                videos.push_back({stream.pid, stream.stream_type, {}, 0});
            }
        }
    }

    const auto packet_size = static_cast<std::size_t>(CTsDemuxer::kPacketSize);
    for (VideoPayloads& video : videos) {
        // Points at the payload being filled. It is set anew at each emplace_back, so a
        // reallocation of the vector cannot leave it dangling.
        std::vector<std::uint8_t>* current = nullptr;
        for (std::size_t at = 0; at + packet_size <= ts.size(); at += packet_size) {
            const std::uint8_t* packet = ts.data() + at;
            // The PID is 13 bits: bytes 0x41 0x00 give 0x01 << 8 | 0x00 = 0x100.
            if (((packet[1] & 0x1F) << 8 | packet[2]) != video.pid) {
                continue;
            }
            demux::PesHeaderInfo info{};
            if (FAILED(tables.ParsePesPacket(ts.data(), static_cast<std::int32_t>(at), info))) {
                continue;
            }
            if (info.pes_start) {
                current = &video.payloads.emplace_back();
            }
            auto begin = static_cast<std::size_t>(info.payload_offset);
            // Skips packets ahead of the first PES start, which have no payload to join, and
            // packets with no bytes after their headers.
            if (current == nullptr || begin >= at + packet_size) {
                continue;
            }
            current->insert(current->end(), ts.begin() + static_cast<std::ptrdiff_t>(begin),
                            ts.begin() + static_cast<std::ptrdiff_t>(at + packet_size));
        }
        for (const std::vector<std::uint8_t>& payload : video.payloads) {
            video.bytes += payload.size();
        }
    }
    return videos;
}

const std::vector<VideoPayloads>& FixtureVideo(const std::string& name) {
    static std::map<std::string, std::vector<VideoPayloads>> reassembled;
    auto found = reassembled.find(name);
    if (found == reassembled.end()) {
        found = reassembled.emplace(name, ReassembleVideo(Fixture(name))).first;
    }
    return found->second;
}

}  // namespace velvica::bench
