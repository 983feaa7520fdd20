// Decodes the first picture of a media file's best video stream with libavformat and
// libavcodec.
#pragma once

#include <string>

#include "tests/media/av_handles.h"

namespace velvica::test {

// Throws std::runtime_error naming the failing step when the file cannot be opened, has no
// video stream or yields no picture.
FramePtr DecodeFirstVideoFrame(const std::string& path);

}  // namespace velvica::test
