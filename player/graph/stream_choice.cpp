/*
 * Reads the source filter's program tables once and turns them into a StreamChoice. One pass over
 * the chosen program's streams copies each usable one into the next free slot of the block, and
 * collects the audio and subtitle languages in lists that run parallel to those slots. Only after
 * that pass are the language settings applied, so an index found in a language list is also the
 * index into the block's arrays. The helpers keep no state between calls.
 */
#include "player/graph/stream_choice.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "player/graph/subtitle_proportions.h"

namespace velvica::player::graph {
namespace {

template <std::size_t N>
void CopyText(std::array<char, N>& field, std::string_view text) {
    // Zeroing the whole field and copying at most N - 1 characters keeps a terminator in every
    // case: a four-character text in a field of 4 loses its last character.
    field.fill('\0');
    const std::size_t length = std::min(text.size(), N - 1);
    std::memcpy(field.data(), text.data(), length);
}

template <std::size_t N>
std::string FieldText(const std::array<char, N>& field) {
    // A field without a zero is taken whole, so the search never leaves the array.
    const auto end = std::find(field.begin(), field.end(), '\0');
    return std::string(field.begin(), end);
}

bool MatchesAny(const std::string& language, const std::vector<std::string>& tokens) {
    return std::find(tokens.begin(), tokens.end(), language) != tokens.end();
}

// The index chosen by a language list: "ANY" the first stream, otherwise the first stream
// (in stream order) whose language is one of the list's tokens; -1 when none is.
int ChooseByLanguage(const std::string& list, const std::vector<std::string>& languages) {
    // Index 0 exists because ChooseStreams calls this only when it has recorded at least one
    // stream of the kind.
    if (list == "ANY") {
        return 0;
    }
    const std::vector<std::string> tokens = SplitLanguageList(list);
    // Stream order outranks list order: with streams "deu", "eng" and the list "eng,deu" the
    // result is 0, the German one. An empty list yields one empty token, which matches the first
    // stream without a language code.
    for (std::size_t i = 0; i < languages.size(); ++i) {
        if (MatchesAny(languages[i], tokens)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool ProgramHasVideo(IUdpMulticast& control, int program) {
    // Starting from 0 means that a getter that writes nothing leads to no loop pass and the answer
    // false.
    int streams = 0;
    control.GetStreamCount(program, &streams);
    for (int j = 0; j < streams; ++j) {
        StreamSummary summary;
        control.GetStreamSummary(program, j, &summary);
        if (KindOf(summary) == StreamKind::kVideo) {
            return true;
        }
    }
    return false;
}

void FillVideoTexts(const StreamSummary& summary, const VideoInfo& info,
                    std::array<std::string, kStreamTextCount>& texts) {
    texts[5] = std::string(CodecText(summary.stream_type)) + " ";
    texts[6] = std::to_string(static_cast<std::uint16_t>(info.width)) + "x" +
               std::to_string(static_cast<std::uint16_t>(info.height)) + " ";
    // An H.264 stream reports its sample aspect, the MPEG ones their display aspect.
    texts[7] = (summary.stream_type == kStreamTypeH264 ? "PAR " : "") +
               std::to_string(info.aspect_x) + ":" + std::to_string(info.aspect_y) + " ";
    // The field duration is in 100 ns units, two fields per frame. A duration the filter could
    // not measure (or a zero denominator) leaves the rate out.
    if (info.field_duration_num > 0 && info.field_duration_den > 0) {
        // For example 200000 / 1 is 20 ms per field, so 10,000,000 / 400,000 = 25 and the text is
        // "25fps".
        const double fieldDuration = static_cast<double>(info.field_duration_num) /
                                     static_cast<double>(info.field_duration_den);
        texts[8] = FrameRateText(static_cast<float>(10'000'000.0 / (2.0 * fieldDuration))) + "fps";
    }
    texts[9] = info.afd > 1 ? "AFD" : "";
}

}  // namespace

StreamKind KindOf(const StreamSummary& summary) {
    switch (summary.stream_type) {
        case kStreamTypeMpeg2Video:
        case kStreamTypeMpeg1Video:
        case kStreamTypeH264:
            return StreamKind::kVideo;
        case kStreamTypeMpeg1Audio:
        case kStreamTypeMpeg2Audio:
        case kStreamTypeAc3:
        case kStreamTypeAacLatm:
            return StreamKind::kAudio;
        case kStreamTypePrivateData:
            // Requiring a subtitling entry here is what lets ChooseStreams ask for entry 0 without
            // checking the count again.
            return summary.subtitling_count > 0 && summary.teletext_count == 0
                       ? StreamKind::kSubtitles
                       : StreamKind::kIgnored;
        default:
            return StreamKind::kIgnored;
    }
}

std::string_view CodecText(std::uint16_t streamType) {
    switch (streamType) {
        case kStreamTypeMpeg2Video:
            return "MPEG-2";
        case kStreamTypeMpeg1Video:
            return "MPEG-1";
        case kStreamTypeH264:
            return "H.264";
        case kStreamTypeMpeg1Audio:
            return "MPEG-1";
        case kStreamTypeMpeg2Audio:
            return "MPEG-2";
        case kStreamTypeAc3:
            return "Dolby";
        case kStreamTypeAacLatm:
            return "AAC";
        default:
            return {};
    }
}

std::vector<std::string> SplitLanguageList(const std::string& list) {
    std::vector<std::string> tokens;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) {
            tokens.push_back(list.substr(start));
            return tokens;
        }
        tokens.push_back(list.substr(start, comma - start));
        // After a trailing comma start equals the list's length, which substr accepts and answers
        // with an empty string: "deu," gives "deu" and "".
        start = comma + 1;
    }
}

std::string FrameRateText(float framesPerSecond) {
    std::ostringstream out;
    // Without std::fixed the precision counts significant digits, not decimals, so 23.976 becomes
    // "24". From 1000 upwards the notation would turn to an exponent, as in "1e+03".
    out << std::setprecision(3) << framesPerSecond;
    return out.str();
}

std::string LanguageText(const std::array<char, 4>& code) {
    return FieldText(code);
}

StreamChoice ChooseStreams(IUdpMulticast& control, const std::string& audlang,
                           const std::string& sublang) {
    StreamChoice choice;
    config::StreamInfoBlock& block = choice.block;

    int programs = 0;
    control.GetProgramCount(&programs);
    if (programs < 1) {
        // Everything but hasPrograms is still at its default here, which is how the caller tells
        // this case apart.
        return choice;
    }
    choice.hasPrograms = true;

    // The last program that carries video; the first one when none does.
    int program = 0;
    for (int i = 0; i < programs; ++i) {
        if (ProgramHasVideo(control, i)) {
            program = i;
        }
    }

    std::array<std::string, kStreamTextCount>& texts = choice.texts;
    std::vector<std::string> audioLanguages;
    std::vector<std::string> subtitleLanguages;
    bool videoChosen = false;
    int streams = 0;
    control.GetStreamCount(program, &streams);
    for (int j = 0; j < streams; ++j) {
        // Declared inside the loop so that a getter that fills nothing cannot leave the previous
        // stream's values behind.
        StreamSummary summary;
        control.GetStreamSummary(program, j, &summary);
        switch (KindOf(summary)) {
            case StreamKind::kVideo: {
                // Further video streams are skipped, so the pid, codec and texts all describe the
                // same stream. The break leaves only the switch; the loop goes on to the remaining
                // audio and subtitle streams.
                if (videoChosen) {
                    break;
                }
                videoChosen = true;
                choice.videoPid = summary.pid;
                block.videoPid = summary.pid;
                VideoInfo info;
                control.GetVideoInfo(program, j, &info);
                CopyText(block.videoCodec, CodecText(summary.stream_type));
                FillVideoTexts(summary, info, texts);
                break;
            }
            case StreamKind::kAudio: {
                // The count doubles as the next free slot, shared by all the audio arrays. Once
                // kMaxStreams are recorded, later streams are dropped and so can never be chosen.
                const auto n = static_cast<std::size_t>(block.audioCount);
                if (n >= config::kMaxStreams) {
                    break;
                }
                AudioInfo info;
                control.GetAudioInfo(program, j, &info);
                block.audioPids[n] = summary.pid;
                CopyText(block.audioCodecs[n], CodecText(summary.stream_type));
                CopyText(block.audioLanguages[n], LanguageText(summary.language));
                block.audioChannels[n] = static_cast<std::int16_t>(info.channels);
                block.audioSampleRates[n] = static_cast<std::int32_t>(info.sample_rate);
                // Read back from the block, so the language compared with the list is exactly the
                // one stored. This push and the count must advance together, or the chosen index
                // would point at another stream's pid.
                audioLanguages.push_back(FieldText(block.audioLanguages[n]));
                ++block.audioCount;
                break;
            }
            case StreamKind::kSubtitles: {
                const auto n = static_cast<std::size_t>(block.subtitleCount);
                if (n >= config::kMaxStreams) {
                    break;
                }
                SubtitlingEntry entry;
                // Only the first entry is read, so a stream with several subtitling entries is
                // matched by the language of its first one and takes its aspect from there too.
                control.GetSubtitlingEntry(program, j, 0, &entry);
                block.subtitlePids[n] = summary.pid;
                CopyText(block.subtitleLanguages[n], LanguageText(entry.language));
                block.subtitleAspects[n] = SubtitleAspectFactor(entry.subtitling_type);
                subtitleLanguages.push_back(FieldText(block.subtitleLanguages[n]));
                ++block.subtitleCount;
                break;
            }
            case StreamKind::kIgnored:
                break;
        }
    }

    if (block.audioCount > 0) {
        // No match gives -1, which max turns into 0: when there is audio, some stream always gets
        // chosen. Subtitles below have no such fallback.
        const int index = std::max(0, ChooseByLanguage(audlang, audioLanguages));
        const auto i = static_cast<std::size_t>(index);
        block.audioIndex = static_cast<std::int16_t>(index);
        choice.audioPid = block.audioPids[i];
        choice.audioCodec = FieldText(block.audioCodecs[i]);
        const std::string& language = audioLanguages[i];
        texts[0] = choice.audioCodec;
        texts[1] = std::to_string(block.audioChannels[i]) + "Ch ";
        texts[2] = std::to_string(block.audioSampleRates[i]) + "Hz ";
        texts[3] = language.empty() ? "" : language + " ";
        texts[4] = std::to_string(index + 1) + "/" + std::to_string(block.audioCount);
    } else {
        // Without audio these two texts hold a single blank, while texts 0, 3 and 4 stay empty.
        texts[1] = " ";
        texts[2] = " ";
    }

    if (block.subtitleCount > 0) {
        // Wanted and chosen can differ: a list that matches no stream leaves subtitlesWanted true
        // and subtitleChosen false.
        choice.subtitlesWanted = sublang != "NONE";
        const int index = sublang == "NONE" ? -1 : ChooseByLanguage(sublang, subtitleLanguages);
        block.subtitleIndex = static_cast<std::int16_t>(index);
        texts[10] = "DVB ";
        if (index >= 0) {
            const auto i = static_cast<std::size_t>(index);
            choice.subtitleChosen = true;
            choice.subtitlePid = block.subtitlePids[i];
            choice.subtitleAspect = block.subtitleAspects[i];
            if (!subtitleLanguages[i].empty()) {
                texts[10] += subtitleLanguages[i] + " ";
            }
        }
        // The position counts from 1, so an index of -1 shows as 0: with two streams and none
        // chosen the text is "0/2".
        texts[11] = std::to_string(index + 1) + "/" + std::to_string(block.subtitleCount);
    }
    return choice;
}

}  // namespace velvica::player::graph
