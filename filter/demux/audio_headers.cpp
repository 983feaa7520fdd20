#include "filter/demux/audio_headers.h"

#include <array>
#include <cstddef>

#include "filter/demux/bit_reader.h"

namespace velvica::demux {
namespace {

// Bit rates in kbit/s x 8, by bitrate index. MPEG-1: one column per layer; the lower
// sampling frequencies (MPEG-2 and 2.5): layer I, and one column for layers II and III.
constexpr std::array<std::array<std::uint32_t, 3>, 16> kMpeg1BitRates = {{
    {0, 0, 0},
    {256, 256, 256},
    {512, 384, 320},
    {768, 448, 384},
    {1024, 512, 448},
    {1280, 640, 512},
    {1536, 768, 640},
    {1792, 896, 768},
    {2048, 1024, 896},
    {2304, 1280, 1024},
    {2560, 1536, 1280},
    {2816, 1792, 1536},
    {3072, 2048, 1792},
    {3328, 2560, 2048},
    {3584, 3072, 2560},
    {0, 0, 0},
}};
constexpr std::array<std::array<std::uint32_t, 2>, 16> kMpeg2BitRates = {{
    {0, 0},
    {256, 64},
    {384, 128},
    {448, 192},
    {512, 256},
    {640, 320},
    {768, 384},
    {896, 448},
    {1024, 512},
    {1152, 640},
    {1280, 768},
    {1408, 896},
    {1536, 1024},
    {1792, 1152},
    {2048, 1280},
    {0, 0},
}};

constexpr std::uint32_t MpegAudioSampleRate(std::uint32_t version_id, std::uint32_t index) {
    constexpr std::array<std::uint32_t, 3> kMpeg1 = {44100, 48000, 32000};
    constexpr std::array<std::uint32_t, 3> kMpeg2 = {22050, 24000, 16000};
    constexpr std::array<std::uint32_t, 3> kMpeg25 = {11025, 12000, 8000};
    if (version_id == 3)
        return kMpeg1[index];
    if (version_id == 2)
        return kMpeg2[index];
    return kMpeg25[index];
}

constexpr std::array<std::uint32_t, 4> kAc3SampleRates = {48000, 44100, 32000, 44100};

// 16-bit words per AC-3 sync frame at 48 kHz, by frmsizecod 0-37.
constexpr std::array<std::uint32_t, 38> kAc3FrameWords = {
    64,  64,  80,  80,  96,  96,  112,  112,  128,  128,  160,  160, 192,
    192, 224, 224, 256, 256, 320, 320,  384,  384,  448,  448,  512, 512,
    640, 640, 768, 768, 896, 896, 1024, 1024, 1152, 1152, 1280, 1280};

// Channels by acmod, LFE not counted.
constexpr std::array<std::uint16_t, 8> kAc3Channels = {2, 1, 2, 3, 3, 4, 4, 5};

// AAC sampling rates by samplingFrequencyIndex; 13 and 14 are reserved (0), 15 is escaped.
constexpr std::array<std::uint32_t, 15> kAacSampleRates = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350, 0, 0};

constexpr std::size_t kMpegAudioHeaderSize = 4;
constexpr std::size_t kAc3HeaderSize = 7;
constexpr std::size_t kLoasHeaderSize = 3;

// LatmGetValue: bytesForValue (2 bits), then bytesForValue + 1 bytes, big-endian.
std::uint32_t LatmGetValue(BitReader& reader) {
    const std::uint32_t bytes = reader.U(2) + 1;
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < bytes; ++i)
        value = (value << 8) | reader.U(8);
    return value;
}

std::uint32_t ReadAudioObjectType(BitReader& reader) {
    std::uint32_t type = reader.U(5);
    if (type == 31)
        type = 32 + reader.U(6);
    return type;
}

std::uint32_t ReadSamplingFrequency(BitReader& reader) {
    const std::uint32_t index = reader.U(4);
    if (index == 15)
        return reader.U(24);
    return kAacSampleRates[index];
}

struct AudioSpecificConfig {
    std::uint32_t sampling_frequency = 0;
    std::uint32_t channel_configuration = 0;
};

AudioSpecificConfig ReadAudioSpecificConfig(BitReader& reader) {
    AudioSpecificConfig config;
    const std::uint32_t object_type = ReadAudioObjectType(reader);
    config.sampling_frequency = ReadSamplingFrequency(reader);
    config.channel_configuration = reader.U(4);
    if (object_type == 5) {  // SBR: the extension's rate and core type are not used
        ReadSamplingFrequency(reader);
        ReadAudioObjectType(reader);
    }
    return config;
}

}  // namespace

void ProbeMpegAudio(const std::uint8_t* begin, const std::uint8_t* end, StreamInfo& stream) {
    if (stream.probed || begin == nullptr || end <= begin)
        return;
    const auto size = static_cast<std::size_t>(end - begin);
    std::size_t pos = 0;
    while (pos + 1 < size && !(begin[pos] == 0xFF && begin[pos + 1] >= 0xE0))
        ++pos;
    if (pos + 1 >= size)
        return;
    stream.sync_seen = true;
    if (size - pos < kMpegAudioHeaderSize)
        return;  // header cut off by the range's end

    BitReader reader(begin + pos, kMpegAudioHeaderSize);
    reader.Skip(11);
    const std::uint32_t version_id = reader.U(2);
    const std::uint32_t layer_bits = reader.U(2);
    reader.Skip(1);  // protection_bit
    const std::uint32_t bitrate_index = reader.U(4);
    const std::uint32_t sampling_index = reader.U(2);
    reader.Skip(2);  // padding_bit, private_bit
    const std::uint32_t mode = reader.U(2);
    if (version_id == 1 || layer_bits == 0 || sampling_index == 3)
        return;  // reserved values

    const std::uint32_t layer_index = 3 - layer_bits;
    stream.sample_rate = MpegAudioSampleRate(version_id, sampling_index);
    stream.audio_bit_rate = version_id == 3
                                ? kMpeg1BitRates[bitrate_index][layer_index]
                                : kMpeg2BitRates[bitrate_index][layer_index == 0 ? 0 : 1];
    stream.layer = static_cast<std::uint16_t>(layer_index + 1);
    stream.version = static_cast<std::uint16_t>(version_id);
    stream.channels = mode == 3 ? 1 : 2;
    stream.probed = true;
}

void ProbeAc3(const std::uint8_t* begin, const std::uint8_t* end, StreamInfo& stream) {
    if (stream.probed || begin == nullptr || end <= begin)
        return;
    const auto size = static_cast<std::size_t>(end - begin);
    if (size < 2 || begin[0] != 0x0B || begin[1] != 0x77)
        return;
    stream.sync_seen = true;
    if (size < kAc3HeaderSize)
        return;  // header cut off by the range's end

    const std::uint32_t fscod = begin[4] >> 6;
    const std::uint32_t frmsizecod = begin[4] & 0x3Fu;
    const std::uint32_t acmod = begin[6] >> 5;
    stream.sample_rate = kAc3SampleRates[fscod];
    stream.audio_bit_rate = frmsizecod < kAc3FrameWords.size() ? 8 * kAc3FrameWords[frmsizecod] : 0;
    stream.channels = kAc3Channels[acmod];
    stream.layer = 0;
    stream.version = 0;
    stream.probed = true;
}

void ProbeLatm(const std::uint8_t* begin, const std::uint8_t* end, StreamInfo& stream) {
    if (stream.probed || begin == nullptr || end <= begin)
        return;
    const auto size = static_cast<std::size_t>(end - begin);
    if (size < 2 || begin[0] != 0x56 || (begin[1] & 0xE0) != 0xE0)
        return;  // sync word 0x2B7
    stream.sync_seen = true;
    if (size <= kLoasHeaderSize)
        return;

    BitReader reader(begin + kLoasHeaderSize, size - kLoasHeaderSize);
    if (reader.Bit() == 1)
        return;  // useSameStreamMux: no configuration in this frame

    // StreamMuxConfig
    const std::uint32_t audio_mux_version = reader.Bit();
    if (audio_mux_version == 1) {
        if (reader.Bit() == 1)
            return;            // audioMuxVersionA
        LatmGetValue(reader);  // taraBufferFullness
    }
    reader.Skip(1);  // allStreamsSameTimeFraming
    reader.Skip(6);  // numSubFrames
    reader.Skip(4);  // numProgram: only program 0 is read
    reader.Skip(3);  // numLayer: only layer 0's configuration is used
    // Layer 0 always carries its own AudioSpecificConfig (useSameConfig exists from layer 1 on).
    AudioSpecificConfig config;
    if (audio_mux_version == 1) {
        LatmGetValue(reader);  // ascLen; what follows the configuration is not read
        config = ReadAudioSpecificConfig(reader);
    } else {
        config = ReadAudioSpecificConfig(reader);
    }
    if (reader.overrun())
        return;  // configuration cut off by the range's end

    const std::uint32_t sample_rate = 2 * config.sampling_frequency;
    if (sample_rate == 0)
        return;
    stream.sample_rate = sample_rate;
    stream.channels = static_cast<std::uint16_t>(
        config.channel_configuration == 7 ? 8 : config.channel_configuration);
    stream.layer = 0;
    stream.version = 0;
    stream.audio_bit_rate = 0;
    stream.probed = true;
}

}  // namespace velvica::demux
