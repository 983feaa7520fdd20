#pragma once

#include <istream>
#include <string>
#include <string_view>

namespace velvica::config {

// Reads one line the way a text-mode stream does: up to a line feed, with a carriage return
// right before the line feed dropped. Returns false at the end of the input (or on a read
// error) when nothing was read.
bool ReadTextLine(std::istream& in, std::string& line);

// Removes space characters (only U+0020) from both ends.
std::string_view TrimSpaces(std::string_view text);

}  // namespace velvica::config
