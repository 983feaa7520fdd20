/*
 * Builds the text of a recording's path and creates no file or folder: RecordingPath cleans the
 * channel name through RecordingFileNamePart and joins it to a stamp made beforehand by
 * RecordingTimeStamp.
 */
#include "player/shell/recording_path.h"

#include <algorithm>
#include <array>
#include <ctime>

namespace velvica::player {

std::string RecordingFileNamePart(const std::string& channelName) {
    std::string part = channelName;
    std::replace(part.begin(), part.end(), '/', '_');
    // Tested after the slashes are replaced, and only for the first character: "../a" becomes
    // ".._a" and then "_._a".
    if (!part.empty() && part.front() == '.') {
        part.front() = '_';
    }
    return part;
}

std::string RecordingTimeStamp(std::int64_t secondsSince1970) {
    const auto time = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) {
        // An empty stamp still gives a usable path, ending in "-.ts.mpg".
        return {};
    }
    std::array<char, 64> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y_%m_%d_%H%M%S", &local);
    return std::string(text.data(), length);
}

std::string RecordingPath(const std::string& folder, const std::string& channelName,
                          const std::string& timeStamp) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += RecordingFileNamePart(channelName);
    path += '-';
    path += timeStamp;
    path += ".ts.mpg";
    return path;
}

}  // namespace velvica::player
