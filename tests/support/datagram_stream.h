#pragma once
// Test datagrams with recognisable contents, and the check that a recording holds them: the
// bytes of datagram n depend on n, so a file can be matched against what was sent.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velvica::testing {

// `count` datagrams whose sizes repeat `sizes` in turn.
std::vector<std::vector<std::byte>> MakeDatagrams(std::size_t count,
                                                  std::span<const std::size_t> sizes);

// The datagrams' payloads one after another: what a complete recording holds.
std::string Concatenate(const std::vector<std::vector<std::byte>>& datagrams);

struct RecordingMatch {
    bool ordered = false;     // the file is a run of whole datagrams in the order sent
    std::size_t missing = 0;  // datagrams sent but not in the file
    std::size_t bytesMatched = 0;
};

// Reads `file` as the datagrams sent, in order, some possibly missing.
RecordingMatch MatchRecording(const std::string& file,
                              const std::vector<std::vector<std::byte>>& datagrams);

// The UDP "RcvbufErrors" counter of this network namespace: datagrams dropped because a
// socket's receive buffer was full. -1 when it cannot be read.
std::int64_t UdpReceiveBufferErrors();

}  // namespace velvica::testing
