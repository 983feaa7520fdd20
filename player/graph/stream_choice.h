#pragma once
// Which streams of a tuned channel the player plays, and what the information bar says about
// them. The source filter reports its programs and elementary streams through IUdpMulticast;
// ChooseStreams picks one program (the last one with video), its first video stream, one
// audio stream by the audio language list and optionally one DVB subtitle stream by the
// subtitle language list, records every stream of the program in a StreamInfoBlock and builds
// the twelve stream texts. It only reads from the filter; telling the filter what to deliver
// and rendering are the graph's.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filter/shell/udp_multicast.h"
#include "player/config/channel_record.h"
#include "player/shell/player_state.h"

namespace velvica::player::graph {

// Elementary stream types as the program map lists them.
inline constexpr std::uint16_t kStreamTypeMpeg1Video = 0x01;
inline constexpr std::uint16_t kStreamTypeMpeg2Video = 0x02;
inline constexpr std::uint16_t kStreamTypeMpeg1Audio = 0x03;
inline constexpr std::uint16_t kStreamTypeMpeg2Audio = 0x04;
inline constexpr std::uint16_t kStreamTypePrivateData = 0x06;
inline constexpr std::uint16_t kStreamTypeAacLatm = 0x11;
inline constexpr std::uint16_t kStreamTypeH264 = 0x1B;
inline constexpr std::uint16_t kStreamTypeAc3 = 0x81;

enum class StreamKind { kIgnored, kVideo, kAudio, kSubtitles };

// What a stream counts as: by its type, and for private data (0x06) DVB subtitles only when
// it has subtitling entries and no teletext entry.
StreamKind KindOf(const StreamSummary& summary);
// "MPEG-2", "MPEG-1", "H.264", "Dolby", "AAC"; empty for other types.
std::string_view CodecText(std::uint16_t streamType);

// Splits a language list at every ","; empty tokens count, and there is always a last token
// (an empty list gives one empty token).
std::vector<std::string> SplitLanguageList(const std::string& list);

// "25" for 25, "30" for 29.97, "59.9" for 59.94: three significant digits, general notation.
std::string FrameRateText(float framesPerSecond);

// The language code of a summary or entry field (up to the first zero).
std::string LanguageText(const std::array<char, 4>& code);

struct StreamChoice {
    bool hasPrograms = false;  // false: nothing chosen, no texts to publish
    std::uint16_t videoPid = 0;
    std::uint16_t audioPid = 0;
    std::uint16_t subtitlePid = 0;
    std::string audioCodec;        // text of the chosen audio stream, empty without audio
    bool subtitlesWanted = false;  // there are subtitle streams and "sublang" is not "NONE"
    bool subtitleChosen = false;
    float subtitleAspect = 0.0f;  // factor of the chosen subtitle stream
    config::StreamInfoBlock block{};
    std::array<std::string, kStreamTextCount> texts{};
};

// Reads the filter's tables and chooses. `audlang` and `sublang` are the language settings
// ("ANY", "NONE" or comma-separated codes). The getters' results are not examined: a record
// the filter does not fill stays zero.
StreamChoice ChooseStreams(IUdpMulticast& control, const std::string& audlang,
                           const std::string& sublang);

}  // namespace velvica::player::graph
