#pragma once

// The player's display: the drawing device on the player window (or offscreen), the artwork,
// fonts and layout, and the composition of one frame of the page that is up. Everything that
// touches SDL's renderer runs on the thread that called InitDisplay: the presenter hands video
// frames over (SubmitVideoFrame) and the subtitle poll thread hands subtitle pictures over
// (through the player state), and both are uploaded when the next frame is composed.

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "player/config/player_settings.h"
#include "player/display/device.h"
#include "player/display/display_layout.h"
#include "player/display/display_resources.h"
#include "player/display/frame_context.h"
#include "player/display/subtitle_picture.h"
#include "player/display/texture.h"
#include "player/display/video_frame_slot.h"
#include "player/shell/player_state.h"

namespace velvica::player::display {

struct DisplayOptions {
    std::int32_t osdfactor = 100;  // "osdfactor": on-screen display size in percent
    bool overscan = true;          // "overscansd": crop the overscan of SD pictures
    std::string textureFolder;     // where the artwork is, ending in "/"

    // The display's settings, with the artwork beside the program or installed.
    static DisplayOptions FromSettings(const config::PlayerSettings& settings,
                                       const std::string& programFolder);
};

class Display final : public SubtitlePictureSink {
public:
    Display(PlayerState& state, DisplayOptions options);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // Creates the device on `window` and every resource, then lays the display out for a client
    // area of width x height. With `retry` (resume from suspend) a failed device creation is
    // tried again for a while. False when no device could be created: nothing is drawn then.
    bool InitDisplay(SDL_Window* window, std::int32_t width, std::int32_t height, bool retry);
    // The same with the software renderer drawing into a width x height surface of its own.
    bool InitOffscreenDisplay(std::int32_t width, std::int32_t height);
    // Recomputes fonts and layout for a new client size; nothing without a device or for an
    // empty client area (the last layout stays).
    void LayoutDisplay(std::int32_t width, std::int32_t height);
    // Releases every resource and the device.
    void ReleaseDisplay();

    // Draws and presents one frame of the page that is up.
    void RenderFrame();

    // Any thread: the newest decoded picture; it becomes the video texture's content when the
    // next frame is composed. Calls the frame-ready callback, if any, afterwards.
    bool SubmitVideoFrame(const VideoFrameView& frame);
    // Any thread: the video texture no longer holds a picture.
    void ReleaseVideoTexture();
    // Told after every submitted frame (on the presenter's thread), so that the renderer's
    // thread can compose one.
    void SetFrameReadyCallback(std::function<void()> callback);

    // SubtitlePictureSink.
    bool StagePicture(const std::uint8_t* pixels) override;
    void CommitPicture() override;

    bool HasDevice() const { return static_cast<bool>(device_); }
    Device* GetDevice() const { return device_.get(); }
    const DisplayLayout& Layout() const { return layout_; }
    const DisplayResources* Resources() const { return resources_.get(); }
    // The surface an offscreen display draws into (null otherwise).
    SDL_Surface* OffscreenSurface() const;

private:
    bool Setup(std::unique_ptr<Device> device, std::int32_t width, std::int32_t height);
    void CreateFonts(std::int32_t width, std::int32_t height);
    void LayoutChannelList(std::int32_t width, std::int32_t height);
    void UploadVideo();
    void UploadSubtitles();

    PlayerState& state_;
    DisplayOptions options_;
    std::unique_ptr<Device> device_;
    std::unique_ptr<DisplayResources> resources_;
    DisplayLayout layout_;
    TextBuffers texts_;
    VideoFrameSlot videoSlot_;
    SubtitlePictureBuffers subtitleBuffers_;
    std::function<void()> frameReady_;
    std::mutex frameReadyLock_;
    bool libraries_ = false;  // SDL_ttf and SDL_image initialised by this display
};

}  // namespace velvica::player::display
