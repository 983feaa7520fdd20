#pragma once

// The DVB subtitle picture on its way from the subtitle poll thread to the mixer's texture. The
// poll thread stages a new picture without any lock; committing it (under the display lock)
// swaps it in as the picture to draw, and the renderer's thread copies it into the subtitle
// texture when it next composes a frame (also under the display lock). Both buffers live as
// long as the object, so a poll thread that is still staging while the display goes away never
// writes into freed memory.

#include <atomic>
#include <cstdint>
#include <vector>

namespace velvica::player::display {

inline constexpr std::int32_t kSubtitleWidth = 768;
inline constexpr std::int32_t kSubtitleHeight = 576;
inline constexpr std::int32_t kSubtitleRowBytes = kSubtitleWidth * 4;

class SubtitlePictureBuffers {
public:
    SubtitlePictureBuffers();
    SubtitlePictureBuffers(const SubtitlePictureBuffers&) = delete;
    SubtitlePictureBuffers& operator=(const SubtitlePictureBuffers&) = delete;

    // Whether staging is possible (there is a texture to show the picture in).
    void SetAccepting(bool accepting) { accepting_.store(accepting); }

    // Poll thread, no lock: copies 576 rows of 3072 bytes (blue, green, red, alpha). False when
    // not accepting or without pixels.
    bool Stage(const std::uint8_t* pixels);
    // Under the display lock: the staged picture becomes the one to draw.
    void Commit();
    // Under the display lock, renderer's thread: the committed picture when it is new since the
    // last call, else null.
    const std::uint8_t* TakeCommitted();

private:
    std::atomic<bool> accepting_{false};
    std::vector<std::uint8_t> staging_;
    std::vector<std::uint8_t> committed_;
    bool staged_ = false;
    bool fresh_ = false;
};

}  // namespace velvica::player::display
