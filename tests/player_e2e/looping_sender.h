#pragma once
// LoopingSender: sends a transport-stream file to a multicast group through loopback at its
// own rate, over and over, with ffmpeg's command line (stream copy, time stamps running on
// across the repeats, 7 packets a datagram, TTL 0, interface 127.0.0.1). Meant for the private
// network namespace of tests/support; ffmpeg is a child of the caller and shares it.

#include <cstdint>
#include <memory>
#include <string>

#include "tests/player_e2e/child_process.h"

namespace velvica::testing {

class LoopingSender {
public:
    // Starts ffmpeg (`ffmpeg` names the program); throws std::runtime_error when it cannot.
    LoopingSender(const std::string& file, const std::string& group, std::uint16_t port,
                  const std::string& ffmpeg = "ffmpeg");

    // The address a receiver of the same machine opens, e.g. in ffmpeg or mpv.
    std::string ReceiverUrl() const;
    bool Running() { return process_->Running(); }

private:
    std::string group_;
    std::uint16_t port_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace velvica::testing
