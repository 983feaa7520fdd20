// Feeds arbitrary bytes to the channel list reader.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "platform/text/utf8.h"
#include "player/config/channel_list_file.h"

// Wraps the input in an in-memory text stream, parses it once and traps on the first broken
// promise about the result, so that the fuzzer reports the input as a crash. There is no early
// return for rejected input: even an empty one must yield a list whose first group is "All".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const velvica::config::ChannelList list = velvica::config::ParseChannelList(in);
    if (list.groups.empty() || list.groups.front() != "All") {
        __builtin_trap();
    }
    for (std::size_t i = 0; i < list.channels.size(); ++i) {
        const auto& channel = list.channels[i];
        // Indexes equal positions, numbers are short, texts are valid.
        if (static_cast<std::size_t>(channel.index) != i ||
            velvica::text::CountCodePoints(channel.number) > 3 ||
            !velvica::text::IsValid(channel.name) || !velvica::text::IsValid(channel.group)) {
            __builtin_trap();
        }
        (void)velvica::config::PortNumber(channel.port);
    }
    return 0;
}
