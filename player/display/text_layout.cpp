#include "player/display/text_layout.h"

#include "player/display/text_format.h"

namespace velvica::player::display {
namespace {

struct Piece {
    std::string_view text;
    std::int32_t width = 0;
};

// Collects the lines (with their widths) before they are placed vertically.
class LineSink {
public:
    LineSink(TextLayoutResult& out) : out_(out) {}

    // Every line counts for the block height, even an empty one.
    void Add(std::string_view text, std::int32_t width) {
        if (total_ >= kMaxTextLines) {
            return;
        }
        pieces_[total_++] = Piece{text, width};
    }

    void Place(const Rect& rect, std::uint32_t format, std::int32_t lineHeight) {
        const std::int32_t blockHeight = static_cast<std::int32_t>(total_) * lineHeight;
        std::int32_t y = (format & kTextBottom) != 0 ? rect.bottom - blockHeight : rect.top;
        out_.count = 0;
        for (std::size_t i = 0; i < total_; ++i, y += lineHeight) {
            const Piece& piece = pieces_[i];
            if (piece.text.empty()) {
                continue;
            }
            std::int32_t x = rect.left;
            if ((format & kTextRight) != 0) {
                x = rect.right - piece.width;
            } else if ((format & kTextCenter) != 0) {
                x = rect.left + (rect.right - rect.left - piece.width) / 2;
            }
            out_.lines[out_.count++] = TextLine{piece.text, x, y, piece.width};
        }
    }

private:
    TextLayoutResult& out_;
    std::array<Piece, kMaxTextLines> pieces_{};
    std::size_t total_ = 0;
};

std::string_view TrimTrailingSpaces(std::string_view text) {
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// Greedy word wrap of one paragraph: a line takes words while they fit the width; a word that
// does not fit on a line of its own stays whole (the rectangle clips it).
void WrapParagraph(std::string_view paragraph, std::int32_t maxWidth, const MeasureText& measure,
                   LineSink& sink) {
    if (paragraph.empty()) {
        sink.Add(paragraph, 0);
        return;
    }
    std::size_t lineStart = 0;
    while (lineStart < paragraph.size()) {
        std::size_t lineEnd = lineStart;  // end of the last word that fits
        std::int32_t lineWidth = 0;
        std::size_t cursor = lineStart;
        while (cursor < paragraph.size()) {
            std::size_t wordEnd = cursor;
            while (wordEnd < paragraph.size() && paragraph[wordEnd] == ' ') {
                ++wordEnd;
            }
            while (wordEnd < paragraph.size() && paragraph[wordEnd] != ' ') {
                ++wordEnd;
            }
            const std::string_view candidate = paragraph.substr(lineStart, wordEnd - lineStart);
            const std::int32_t width = measure(TrimTrailingSpaces(candidate));
            if (width > maxWidth && lineEnd > lineStart) {
                break;
            }
            lineEnd = wordEnd;
            lineWidth = width;
            cursor = wordEnd;
        }
        // Spaces after the last word stay on the line; they do not count for its width.
        while (lineEnd < paragraph.size() && paragraph[lineEnd] == ' ') {
            ++lineEnd;
        }
        sink.Add(paragraph.substr(lineStart, lineEnd - lineStart), lineWidth);
        lineStart = lineEnd;
    }
}

}  // namespace

void LayoutText(std::string_view text, const Rect& rect, std::uint32_t format,
                std::int32_t lineHeight, const MeasureText& measure, TextLayoutResult& out) {
    LineSink sink(out);
    if ((format & kTextSingleLine) != 0) {
        const std::string_view line = text.substr(0, text.find_first_of("\r\n"));
        sink.Add(line, line.empty() ? 0 : measure(line));
        sink.Place(rect, format, lineHeight);
        return;
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t newline = text.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        std::string_view paragraph = text.substr(start, end - start);
        if (!paragraph.empty() && paragraph.back() == '\r') {
            paragraph.remove_suffix(1);
        }
        if (newline == std::string_view::npos && paragraph.empty()) {
            break;  // a final line break starts no further line
        }
        if ((format & kTextWordBreak) != 0) {
            WrapParagraph(paragraph, rect.right - rect.left, measure, sink);
        } else {
            sink.Add(paragraph, paragraph.empty() ? 0 : measure(paragraph));
        }
        if (newline == std::string_view::npos) {
            break;
        }
        start = newline + 1;
    }
    sink.Place(rect, format, lineHeight);
}

}  // namespace velvica::player::display
