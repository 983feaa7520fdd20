#pragma once
// The path of a recording file: the recording folder, the channel's name, "-", the start time
// as "%Y_%m_%d_%H%M%S" and ".ts.mpg". The file always lands in the recording folder itself:
// a folder without a trailing "/" gets one, and every "/" and a leading "." of the name become
// "_". The path has no length limit.

#include <cstdint>
#include <string>

namespace velvica::player {

// The channel name as a file-name part: "/" and a leading "." replaced by "_".
std::string RecordingFileNamePart(const std::string& channelName);

// The local time of `secondsSince1970` as "%Y_%m_%d_%H%M%S".
std::string RecordingTimeStamp(std::int64_t secondsSince1970);

// `folder` (a trailing "/" added when missing; an empty folder stays empty), the name part,
// "-", `timeStamp`, ".ts.mpg".
std::string RecordingPath(const std::string& folder, const std::string& channelName,
                          const std::string& timeStamp);

}  // namespace velvica::player
