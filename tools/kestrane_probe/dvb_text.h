#pragma once

// Texts the demultiplexer copies byte for byte from the stream (service and provider names,
// ISO 639 language codes), turned into UTF-8 for printing.

#include <array>
#include <span>
#include <string>

namespace velvica::probe {

// A name field of the SDT's service descriptor, made valid UTF-8: the bytes up to the first
// zero after any character-table selector (all of them, at most the field's size, when there
// is no zero).
//
// DVB names may start with a character-table selector (a first byte below 0x20). The selector
// is skipped with its parameters (0x10 takes two more bytes, the first of them always zero;
// 0x1F takes one) and the table is not applied: the rest is kept as it is when it is valid UTF-8
// (which covers plain ASCII and table 0x15, UTF-8) and otherwise read as ISO 8859-1, dropping the
// DVB control codes 0x80-0x9F. That is exact for ASCII, UTF-8 and Latin-1 names and keeps the Latin
// letters of the other single-byte tables readable; two-byte tables (0x11 to 0x14) are not decoded.
std::string DvbNameToUtf8(std::span<const char> field);

// A three-letter ISO 639 code and its zero: "" when the code is all zero; bytes that are not
// valid UTF-8 are read as ISO 8859-1.
std::string LanguageToUtf8(const std::array<char, 4>& code);

}  // namespace velvica::probe
