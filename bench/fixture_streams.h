// The fixture transport streams as the benchmarks use them: the file's bytes, and the video
// PES payloads reassembled the way the demuxing thread reassembles them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velvica::bench {

// The transport streams of tests/fixtures/ that the benchmarks run on.
const std::vector<std::string>& FixtureNames();

// The whole file, read once and kept for the life of the program; throws std::runtime_error
// when it cannot be read.
const std::vector<std::uint8_t>& Fixture(const std::string& name);

// One video elementary stream: its PID and coding, and its PES payloads in stream order.
struct VideoPayloads {
    std::uint16_t pid = 0;
    std::uint16_t stream_type = 0;  // 0x01, 0x02 or 0x1B
    std::vector<std::vector<std::uint8_t>> payloads;
    std::size_t bytes = 0;  // sum of the payload sizes
};

// The PES payloads of every video stream the PMTs list, reassembled with the demultiplexer's
// header-mode ParsePesPacket: a packet that starts a PES packet begins a new payload, the others
// append their elementary-stream bytes to it.
std::vector<VideoPayloads> ReassembleVideo(const std::vector<std::uint8_t>& ts);

// ReassembleVideo of a fixture, done once and kept for the life of the program.
const std::vector<VideoPayloads>& FixtureVideo(const std::string& name);

}  // namespace velvica::bench
