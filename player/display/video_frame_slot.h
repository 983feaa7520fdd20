#pragma once

// Hands decoded video frames from the presenting thread to the thread that owns SDL's renderer.
// The presenter copies each frame in (any thread); the renderer's thread takes the newest one
// when it composes a frame and uploads it into the video texture. A frame that is replaced
// before it was taken is simply never shown, so the picture is at most one frame late. Buffers
// grow only when the frame size or format changes.

#include <cstdint>
#include <mutex>
#include <vector>

#include "player/display/texture.h"

namespace velvica::player::display {

class VideoFrameSlot {
public:
    VideoFrameSlot() = default;
    VideoFrameSlot(const VideoFrameSlot&) = delete;
    VideoFrameSlot& operator=(const VideoFrameSlot&) = delete;

    // Any thread: copies the frame in. False for an empty frame or missing planes.
    bool Submit(const VideoFrameView& frame);
    // Any thread: there is no picture any more (the presenter let its surfaces go).
    void Clear();

    enum class Change { kNone, kNewFrame, kCleared };
    // Renderer's thread: what happened since the last call; with kNewFrame, `frame` describes
    // the newest frame, valid until the next call.
    Change Take(VideoFrameView& frame);

private:
    struct Buffer {
        VideoPixelFormat format = VideoPixelFormat::kI420;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::vector<std::uint8_t> bytes;
        VideoFrameView View() const;
    };

    std::mutex lock_;
    Buffer back_;   // written by Submit under the lock
    Buffer front_;  // read by the renderer's thread after Take
    bool fresh_ = false;
    bool cleared_ = false;
};

// Bytes of a tightly packed frame of this format and size.
std::size_t PackedFrameSize(VideoPixelFormat format, std::int32_t width, std::int32_t height);

}  // namespace velvica::player::display
