#include "tools/dvbsub_encoder/srt_reader.h"

#include <cctype>
#include <charconv>

#include "platform/text/utf8.h"

namespace velvica::dvbsub_encoder {
namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

bool ParseNumber(std::string_view text, std::int64_t& value) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// Removes <...> tags and {...} override blocks; an unclosed one is kept as text.
std::string StripMarkup(std::string_view line) {
    std::string out;
    std::size_t at = 0;
    while (at < line.size()) {
        const char open = line[at];
        if (open == '<' || open == '{') {
            const char close = open == '<' ? '>' : '}';
            const std::size_t end = line.find(close, at + 1);
            if (end != std::string_view::npos) {
                at = end + 1;
                continue;
            }
        }
        out.push_back(open);
        ++at;
    }
    return out;
}

std::string Error(std::size_t line_number, const std::string& reason) {
    return "line " + std::to_string(line_number) + ": " + reason;
}

}  // namespace

std::int64_t ParseSrtTime(std::string_view text) {
    text = Trim(text);
    // HH:MM:SS,mmm with one or more hour digits.
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    const std::size_t comma =
        second == std::string_view::npos ? second : text.find_first_of(",.", second);
    if (comma == std::string_view::npos)
        return -1;
    std::int64_t hours = 0, minutes = 0, seconds = 0, millis = 0;
    const std::string_view ms_text = text.substr(comma + 1);
    if (!ParseNumber(text.substr(0, first), hours) ||
        !ParseNumber(text.substr(first + 1, second - first - 1), minutes) ||
        !ParseNumber(text.substr(second + 1, comma - second - 1), seconds) || ms_text.size() != 3 ||
        !ParseNumber(ms_text, millis) || minutes > 59 || seconds > 59 || hours > 99999) {
        return -1;
    }
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + millis;
}

SrtResult ReadSrt(std::string_view text) {
    SrtResult result;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);

    enum class Expect { kIndexOrTime, kTime, kText };
    Expect expect = Expect::kIndexOrTime;
    Cue cue;
    std::size_t line_number = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        ++line_number;
        const bool last = end == text.size();
        at = end + 1;

        const std::string_view trimmed = Trim(line);
        if (expect == Expect::kText) {
            if (trimmed.empty()) {
                result.cues.push_back(std::move(cue));
                cue = Cue{};
                expect = Expect::kIndexOrTime;
            } else {
                cue.lines.push_back(StripMarkup(text::Sanitize(trimmed)));
            }
        } else if (!trimmed.empty()) {
            const std::size_t arrow = trimmed.find("-->");
            if (arrow == std::string_view::npos) {
                std::int64_t index = 0;
                if (expect == Expect::kTime || !ParseNumber(trimmed, index)) {
                    result.error = Error(line_number, "expected a cue number or a time line");
                    return result;
                }
                expect = Expect::kTime;
            } else {
                cue.start_ms = ParseSrtTime(trimmed.substr(0, arrow));
                // Anything after the end time (position hints) is ignored.
                std::string_view rest = Trim(trimmed.substr(arrow + 3));
                const std::size_t space = rest.find_first_of(" \t");
                cue.end_ms = ParseSrtTime(rest.substr(0, space));
                if (cue.start_ms < 0 || cue.end_ms < 0) {
                    result.error = Error(line_number, "malformed time line");
                    return result;
                }
                if (cue.end_ms <= cue.start_ms) {
                    result.error = Error(line_number, "the cue ends before it starts");
                    return result;
                }
                expect = Expect::kText;
            }
        }
        if (last)
            break;
    }
    if (expect == Expect::kText)
        result.cues.push_back(std::move(cue));
    else if (expect == Expect::kTime)
        result.error = Error(line_number, "the file ends before the cue's time line");
    return result;
}

}  // namespace velvica::dvbsub_encoder
