/*
 * Builds ffmpeg's argument list and keeps the running child, which ends with the sender.
 */
#include "tests/player_e2e/looping_sender.h"

namespace velvica::testing {

LoopingSender::LoopingSender(const std::string& file, const std::string& group, std::uint16_t port,
                             const std::string& ffmpeg)
    : group_(group), port_(port) {
    ChildOptions options;
    // -re and -stream_loop stand before -i because they apply to the input. The packet size of
    // 1316 is 7 times 188 bytes.
    options.argv = {
        ffmpeg,
        "-nostdin",
        "-loglevel",
        "error",
        "-re",
        "-stream_loop",
        "-1",
        "-i",
        file,
        "-map",
        "0",
        "-c",
        "copy",
        "-f",
        "mpegts",
        "udp://" + group + ":" + std::to_string(port) + "?localaddr=127.0.0.1&ttl=0&pkt_size=1316"};
    process_ = std::make_unique<ChildProcess>(options);
}

// Leaves out ttl and pkt_size, which shape only what is sent.
std::string LoopingSender::ReceiverUrl() const {
    return "udp://" + group_ + ":" + std::to_string(port_) + "?localaddr=127.0.0.1";
}

}  // namespace velvica::testing
