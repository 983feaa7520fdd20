#pragma once

// Reads an elementary-stream fixture from tests/fixtures/ (found through VELVICA_SOURCE_DIR)
// and cuts it into the units the play-time analysers receive.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velvica::demux::testing {

inline std::vector<std::uint8_t> ReadFixture(const std::string& name) {
    const char* root = std::getenv("VELVICA_SOURCE_DIR");
    const std::string path = std::string(root != nullptr ? root : ".") + "/tests/fixtures/" + name;
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Offsets where 00 00 01 `code` starts (code < 0: any start code), as a muxer would begin a
// PES packet there. Keeps a leading zero of a 4-byte start code with the following unit.
inline std::vector<std::size_t> StartCodeOffsets(const std::vector<std::uint8_t>& data, int code) {
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i + 3 < data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 &&
            (code < 0 || data[i + 3] == code)) {
            offsets.push_back(i > 0 && data[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    return offsets;
}

// Cuts data into pieces that begin at the given offsets (the first piece starts at 0).
inline std::vector<std::vector<std::uint8_t>> CutAt(const std::vector<std::uint8_t>& data,
                                                    std::vector<std::size_t> offsets) {
    std::vector<std::vector<std::uint8_t>> pieces;
    if (offsets.empty() || offsets.front() != 0)
        offsets.insert(offsets.begin(), 0);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const std::size_t end = i + 1 < offsets.size() ? offsets[i + 1] : data.size();
        if (end > offsets[i])
            pieces.emplace_back(data.begin() + offsets[i], data.begin() + end);
    }
    return pieces;
}

}  // namespace velvica::demux::testing
