#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velvica::text {

// Texts are UTF-8 throughout. Bytes that do not form a valid UTF-8 sequence (stray
// continuation bytes, truncated or overlong sequences, surrogates, code points past U+10FFFF)
// are each replaced by "?", so that whatever comes out of a file can be shown and cut safely.
std::string Sanitize(std::string_view input);

// True when the whole text is valid UTF-8.
bool IsValid(std::string_view input);

// Number of code points in a text; an invalid byte counts as one.
std::size_t CountCodePoints(std::string_view input);

// Byte length of the first `count` code points of the text (the whole text when it has fewer),
// so that a cut never splits a multi-byte character.
std::size_t PrefixBytes(std::string_view input, std::size_t count);

// The first `count` code points of the text.
std::string_view CutCodePoints(std::string_view input, std::size_t count);

}  // namespace velvica::text
