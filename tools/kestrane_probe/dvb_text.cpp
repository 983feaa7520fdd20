#include "tools/kestrane_probe/dvb_text.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/text/utf8.h"

namespace velvica::probe {
namespace {

// Selector bytes and how many bytes, the selector included, they occupy.
std::size_t SelectorLength(unsigned char first) {
    if (first >= 0x20) {
        return 0;
    }
    if (first == 0x10) {
        return 3;  // 0x10, then a 16-bit ISO 8859 part number
    }
    if (first == 0x1F) {
        return 2;  // 0x1F, then an encoding_type_id
    }
    return 1;
}

void AppendLatin1(std::string& out, unsigned char byte) {
    if (byte < 0x80) {
        out.push_back(static_cast<char>(byte));
    } else {
        out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
        out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
}

// Valid UTF-8 stays as it is; anything else is read byte by byte as ISO 8859-1, leaving out
// 0x80-0x9F when `drop_c1` is set (DVB uses them as emphasis and line-break codes).
std::string BytesToUtf8(std::string_view bytes, bool drop_c1) {
    if (text::IsValid(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (drop_c1 && byte >= 0x80 && byte <= 0x9F) {
            continue;
        }
        AppendLatin1(out, byte);
    }
    return out;
}

std::string_view UpToZero(std::span<const char> field) {
    auto end = std::find(field.begin(), field.end(), '\0');
    return {field.data(), static_cast<std::size_t>(end - field.begin())};
}

}  // namespace

std::string DvbNameToUtf8(std::span<const char> field) {
    // The selector goes first: the ISO 8859 part number after 0x10 starts with a zero byte,
    // which is not the end of the name.
    if (!field.empty()) {
        field = field.subspan(
            std::min(field.size(), SelectorLength(static_cast<unsigned char>(field.front()))));
    }
    return BytesToUtf8(UpToZero(field), true);
}

std::string LanguageToUtf8(const std::array<char, 4>& code) {
    return BytesToUtf8(UpToZero(std::span<const char>(code.data(), 3)), false);
}

}  // namespace velvica::probe
