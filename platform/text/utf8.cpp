/*
 * Checks, repairs and measures UTF-8 text that may be malformed. Each public function walks the
 * input from the front and asks one strict decoder for the length of the sequence at the current
 * position. A length of 0 marks a bad byte: validation stops there, while repairing and counting
 * treat that byte as one character and resume at the next. Counts therefore agree before and after
 * repair.
 */
#include "platform/text/utf8.h"

#include <cstdint>

namespace velvica::text {
namespace {

// Length of the valid UTF-8 sequence starting at `pos`, or 0 when the byte there does not
// start one.
std::size_t SequenceLength(std::string_view s, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        // Reached by a stray continuation byte (0x80 to 0xBF) and by leads from 0xF8 up.
        return 0;
    }
    // Keeps the loop below from reading past the end when the last sequence is cut short.
    if (pos + length > s.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and values
    // above 0x10FFFF are refused too.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

std::string Sanitize(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t pos = 0; pos < input.size();) {
        const std::size_t length = SequenceLength(input, pos);
        if (length == 0) {
            // One byte replaces one byte, so the output is as long as the input and the
            // reservation suffices.
            out.push_back('?');
            ++pos;
        } else {
            out.append(input.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

bool IsValid(std::string_view input) {
    for (std::size_t pos = 0; pos < input.size();) {
        const std::size_t length = SequenceLength(input, pos);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

std::size_t CountCodePoints(std::string_view input) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < input.size(); ++count) {
        const std::size_t length = SequenceLength(input, pos);
        pos += length == 0 ? 1 : length;
    }
    return count;
}

// A count beyond the text gives input.size(), so the substr in CutCodePoints stays in range.
std::size_t PrefixBytes(std::string_view input, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < input.size(); ++n) {
        const std::size_t length = SequenceLength(input, pos);
        pos += length == 0 ? 1 : length;
    }
    return pos;
}

std::string_view CutCodePoints(std::string_view input, std::size_t count) {
    return input.substr(0, PrefixBytes(input, count));
}

}  // namespace velvica::text
