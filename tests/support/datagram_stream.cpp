// Test datagrams, their concatenation and matching a recording against them.

#include "tests/support/datagram_stream.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace velvica::testing {

// `sizes` needs at least one entry when `count` is above zero, because its length is the divisor
// below. The sequence number overwrites up to four filled bytes, low byte first: datagram 258
// starts 02 01 00 00.
std::vector<std::vector<std::byte>> MakeDatagrams(std::size_t count,
                                                  std::span<const std::size_t> sizes) {
    std::vector<std::vector<std::byte>> datagrams(count);
    for (std::size_t n = 0; n < count; ++n) {
        std::vector<std::byte>& datagram = datagrams[n];
        datagram.resize(sizes[n % sizes.size()]);
        // The i * 7 term alone repeats after 256 bytes; i >> 8 shifts the pattern by one per
        // block. Byte 300 of datagram 2 is 262 + 2100 + 1 = 2363, cut to 59.
        for (std::size_t i = 0; i < datagram.size(); ++i)
            datagram[i] = static_cast<std::byte>((n * 131 + i * 7 + (i >> 8)) & 0xFF);
        // The sequence number in front where it fits.
        for (std::size_t i = 0; i < 4 && i < datagram.size(); ++i)
            datagram[i] = static_cast<std::byte>((n >> (8 * i)) & 0xFF);
    }
    return datagrams;
}

std::string Concatenate(const std::vector<std::vector<std::byte>>& datagrams) {
    std::string all;
    for (const std::vector<std::byte>& datagram : datagrams)
        all.append(reinterpret_cast<const char*>(datagram.data()), datagram.size());
    return all;
}

// A datagram that does not match at `position` counts as missing and leaves `position` for the
// next one to try. A file holding datagrams 0 and 2 of three gives one missing and is still
// ordered.
RecordingMatch MatchRecording(const std::string& file,
                              const std::vector<std::vector<std::byte>>& datagrams) {
    RecordingMatch match;
    std::size_t position = 0;
    for (const std::vector<std::byte>& datagram : datagrams) {
        if (position + datagram.size() <= file.size() &&
            std::memcmp(file.data() + position, datagram.data(), datagram.size()) == 0) {
            position += datagram.size();
        } else {
            ++match.missing;
        }
    }
    match.bytesMatched = position;
    match.ordered = position == file.size();
    return match;
}

std::int64_t UdpReceiveBufferErrors() {
    std::ifstream snmp("/proc/net/snmp");
    std::string names;
    std::string values;
    std::string line;
    while (std::getline(snmp, line)) {
        // Two lines carry this prefix, the column names and then the values. The colon and space
        // keep the UdpLite lines out.
        if (line.rfind("Udp: ", 0) == 0) {
            if (names.empty()) {
                names = line;
            } else {
                values = line;
                break;
            }
        }
    }
    std::istringstream nameStream(names);
    std::istringstream valueStream(values);
    std::string name;
    std::string value;
    // Walking both lines in step pairs a name with the value in its column.
    while (nameStream >> name && valueStream >> value) {
        if (name == "RcvbufErrors")
            return std::stoll(value);
    }
    return -1;
}

}  // namespace velvica::testing
