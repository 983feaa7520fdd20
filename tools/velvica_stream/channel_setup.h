#pragma once

// Putting a channel on the air: its file mapped and checked, its PCRs scanned, its pacing
// (pacing_choice.h) and loop rewriting chosen, its socket set up.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/velvica_stream/channel_sender.h"
#include "tools/velvica_stream/stream_address.h"

namespace velvica::stream {

struct ChannelSource {
    std::filesystem::path file;
    StreamAddress address;
    std::string name;  // may be empty
};

struct SendOptions {
    std::optional<std::uint64_t> rate;  // pace by this bit rate instead of by PCR
    bool loop = true;
    std::uint32_t interfaceAddress = 0;  // network byte order
    int ttl = 0;
};

enum class SetupFailure { kNone, kUnreadable, kNotTransportStream, kSocket };

struct ChannelSetup {
    std::optional<ChannelSender> sender;
    SetupFailure failure = SetupFailure::kNone;
    std::string error;               // when it failed, for the user
    std::string summary;             // what is sent and how, for the user
    std::vector<std::string> notes;  // fallbacks and oddities of the file, for the user
};

ChannelSetup SetUpChannel(const ChannelSource& source, const SendOptions& options);

}  // namespace velvica::stream
