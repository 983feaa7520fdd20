/*
 * Composes the player's picture from the newest video frame, the subtitles and the page that is
 * up, and owns the device and resources this needs. Both Init calls first run ReleaseDisplay, then
 * go through Setup, which builds the resources, lays the display out and registers the subtitle
 * sink last. Pictures arrive through two buffers, videoSlot_ and subtitleBuffers_, and RenderFrame
 * moves them into textures before it draws. Layout, fonts and artwork change inside
 * state_.WithDisplay; the video texture is updated outside it.
 */
#include "player/display/display.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "player/display/help_page.h"
#include "player/display/main_menu_page.h"
#include "player/display/television_page.h"
#include "player/display/texture_folder.h"

namespace velvica::player::display {
namespace {

// Resume retries device creation this often, this far apart, before it gives up.
constexpr int kRetryAttempts = 100;
// The first attempt comes before any pause, so 100 attempts mean at most 99 pauses, about 2
// seconds besides the time the attempts take.
constexpr auto kRetryPause = std::chrono::milliseconds(20);

// Falls back to the asked height and half of it as character width when the font could not be
// opened. The width stays at least 1: a height of 1 would otherwise give 0.
FontMetrics MetricsOf(const std::unique_ptr<DeviceFont>& font, std::int32_t height) {
    if (font) {
        return font->Metrics();
    }
    // Without the font nothing is drawn with it; keep the layout arithmetic sound.
    return FontMetrics{height, std::max(1, height / 2)};
}

}  // namespace

DisplayOptions DisplayOptions::FromSettings(const config::PlayerSettings& settings,
                                            const std::string& programFolder) {
    DisplayOptions options;
    options.osdfactor = settings.osdfactor;
    options.overscan = settings.overscansd;
    options.textureFolder = FindTextureFolder(programFolder);
    return options;
}

Display::Display(PlayerState& state, DisplayOptions options)
    : state_(state), options_(std::move(options)) {}

Display::~Display() {
    ReleaseDisplay();
}

bool Display::InitDisplay(SDL_Window* window, std::int32_t width, std::int32_t height, bool retry) {
    ReleaseDisplay();
    std::unique_ptr<Device> device = Device::CreateForWindow(window);
    // Counting starts at 1 because one attempt was already made above. A null window is not
    // retried, since waiting cannot change it.
    for (int attempt = 1; !device && retry && window != nullptr && attempt < kRetryAttempts;
         ++attempt) {
        std::this_thread::sleep_for(kRetryPause);
        device = Device::CreateForWindow(window);
    }
    return Setup(std::move(device), width, height);
}

bool Display::InitOffscreenDisplay(std::int32_t width, std::int32_t height) {
    ReleaseDisplay();
    return Setup(Device::CreateOffscreen(width, height), width, height);
}

// Shared end of both Init calls. On a null device it returns before anything is built; the caller
// has already released the old device, so the display is then left without one.
bool Display::Setup(std::unique_ptr<Device> device, std::int32_t width, std::int32_t height) {
    if (!device) {
        return false;
    }
    if (!libraries_) {
        // The flag is set only when SDL_ttf started, so that ReleaseDisplay calls TTF_Quit only to
        // match a successful TTF_Init. This has to come before LayoutDisplay, which opens the
        // fonts.
        if (TTF_Init() == 0) {
            libraries_ = true;
        }
        IMG_Init(IMG_INIT_PNG);
    }
    state_.WithDisplay([&](DisplayState&) {
        device_ = std::move(device);
        resources_ = std::make_unique<DisplayResources>(*device_);
        resources_->pictures.Load(*device_, options_.textureFolder);
        resources_->subtitles = Texture::CreatePicture(*device_, kSubtitleWidth, kSubtitleHeight);
        // Without a subtitle texture there is nothing to upload into, so the buffers are told not
        // to accept pictures.
        subtitleBuffers_.SetAccepting(static_cast<bool>(resources_->subtitles));
        // The fixed state: everything blends with source alpha unless it is opaque.
        device_->SetAlphaBlending(true);
    });
    // LayoutDisplay enters WithDisplay itself, so it is called after the block above rather than
    // nested in it. For an empty client area it does nothing and Setup still succeeds; the fonts
    // then wait for a later call.
    LayoutDisplay(width, height);
    state_.SetSubtitleSink(this);
    return true;
}

// The order matters: CreateFonts reads the height of infoPanel and fills menuItemRects, and
// LayoutChannelList fills channelListRect. Each rectangle is copied into the display state only
// after that step.
void Display::LayoutDisplay(std::int32_t width, std::int32_t height) {
    if (!device_ || !device_->OnOwnerThread() || width < 1 || height < 1) {
        return;
    }
    state_.WithDisplay([&](DisplayState& display) {
        layout_ = DisplayLayout{};
        LayoutWindowParts(layout_, width, height);
        layout_.infoPanel = LayoutInfoPanel(width, height, options_.osdfactor);
        CreateFonts(width, height);
        display.menuItemRects = layout_.menuItemRects;
        resources_->vertices = BuildPanelVertices(width, height, layout_.infoPanel);
        LayoutChannelList(width, height);
        display.channelListRect = layout_.channelListRect;
    });
}

void Display::CreateFonts(std::int32_t width, std::int32_t height) {
    DisplayFonts& fonts = resources_->fonts;
    // This drops the list font too, which is not created again here, so LayoutChannelList has to
    // follow.
    fonts.Release();
    const std::int32_t panelHeight = layout_.infoPanel.bottom - layout_.infoPanel.top;
    const FontHeights heights = ComputeFontHeights(height, options_.osdfactor, panelHeight);
    layout_.fontHeights = heights;
    Device& device = *device_;
    fonts.title = DeviceFont::Create(device, "Impact", heights.title, 500, false);
    fonts.menu = DeviceFont::Create(device, "Tahoma", heights.menu, 700, false);
    fonts.number = DeviceFont::Create(device, "Arial", heights.number, 900, false);
    fonts.clock = DeviceFont::Create(device, "Verdana", heights.clock, 700, false);
    fonts.stream = DeviceFont::Create(device, "Verdana", heights.stream, 500, false);
    fonts.name = DeviceFont::Create(device, "Arial", heights.name, 700, false);
    fonts.group = DeviceFont::Create(device, "Arial", heights.group, 700, true);
    ApplyFontMetrics(layout_, width, height, MetricsOf(fonts.menu, heights.menu),
                     MetricsOf(fonts.number, heights.number), MetricsOf(fonts.clock, heights.clock),
                     MetricsOf(fonts.name, heights.name), MetricsOf(fonts.group, heights.group));
}

// The sizes come first because they give the font height to ask for; the metrics of the font
// actually opened then give the row height and the characters per name.
void Display::LayoutChannelList(std::int32_t width, std::int32_t height) {
    const ListSizes sizes = ComputeListSizes(height, options_.osdfactor);
    DisplayFonts& fonts = resources_->fonts;
    fonts.list = DeviceFont::Create(*device_, "Arial", sizes.fontHeight, 700, false);
    ApplyListMetrics(layout_, width, height, sizes, MetricsOf(fonts.list, sizes.fontHeight));
}

// Takes Setup apart in reverse: first the sink and the buffers are shut, then the resources go
// before the device they were created with, and SDL_ttf is stopped last because its fonts must be
// closed by then. Without a device it does nothing, so repeated calls are harmless.
void Display::ReleaseDisplay() {
    if (!device_) {
        return;
    }
    state_.SetSubtitleSink(nullptr);
    subtitleBuffers_.SetAccepting(false);
    state_.WithDisplay([&](DisplayState&) {
        resources_.reset();
        device_.reset();
    });
    if (libraries_) {
        TTF_Quit();
        libraries_ = false;
    }
}

SDL_Surface* Display::OffscreenSurface() const {
    return device_ ? device_->OffscreenSurface() : nullptr;
}

bool Display::SubmitVideoFrame(const VideoFrameView& frame) {
    if (!videoSlot_.Submit(frame)) {
        return false;
    }
    std::function<void()> callback;
    {
        // Only the copy is made under the lock. The callback runs after it is released, so it may
        // call SetFrameReadyCallback without deadlock.
        std::lock_guard<std::mutex> guard(frameReadyLock_);
        callback = frameReady_;
    }
    if (callback) {
        callback();
    }
    return true;
}

void Display::ReleaseVideoTexture() {
    videoSlot_.Clear();
}

void Display::SetFrameReadyCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> guard(frameReadyLock_);
    frameReady_ = std::move(callback);
}

bool Display::StagePicture(const std::uint8_t* pixels) {
    return subtitleBuffers_.Stage(pixels);
}

void Display::CommitPicture() {
    subtitleBuffers_.Commit();
}

// Applies the latest change in the slot. A cleared slot only resets hasPicture and keeps the
// texture, so the next frame of the same size and format can reuse it.
void Display::UploadVideo() {
    VideoFrameView frame;
    switch (videoSlot_.Take(frame)) {
        case VideoFrameSlot::Change::kNone:
            return;
        case VideoFrameSlot::Change::kCleared:
            resources_->video.hasPicture = false;
            return;
        case VideoFrameSlot::Change::kNewFrame:
            break;
    }
    VideoTexture& video = resources_->video;
    if (!video.texture || video.texture->Width() != frame.width ||
        video.texture->Height() != frame.height || video.texture->Format() != frame.format) {
        video.texture = Texture::CreateVideo(*device_, frame.format, frame.width, frame.height);
    }
    // A failed creation or update leaves hasPicture false. A missing texture is tried again with
    // the next new frame.
    video.hasPicture = video.texture && video.texture->UpdateVideo(frame);
}

// With no newly committed picture the texture keeps its present content.
void Display::UploadSubtitles() {
    const std::uint8_t* picture = subtitleBuffers_.TakeCommitted();
    Texture* texture = resources_->subtitles.get();
    if (picture == nullptr || texture == nullptr) {
        return;
    }
    // Blue, green, red, alpha in memory is a 32-bit ARGB value on a little-endian machine.
    std::uint32_t* pixels = texture->Pixels();
    // This pitch counts 32-bit pixels, as it is added to a pixel pointer, while kSubtitleRowBytes
    // counts bytes. Copying row by row allows texture rows that are longer than the picture's.
    const std::size_t pitch = static_cast<std::size_t>(texture->PixelPitch());
    for (std::int32_t row = 0; row < kSubtitleHeight; ++row) {
        const std::uint8_t* from = picture + static_cast<std::size_t>(row) * kSubtitleRowBytes;
        std::uint32_t* to = pixels + static_cast<std::size_t>(row) * pitch;
        if constexpr (SDL_BYTEORDER == SDL_LIL_ENDIAN) {
            std::memcpy(to, from, kSubtitleRowBytes);
        } else {
            for (std::int32_t x = 0; x < kSubtitleWidth; ++x) {
                const std::uint8_t* p = from + 4 * x;
                // Bytes 10 20 30 FF (hex) become 0xFF302010, whatever the byte order of the
                // machine.
                to[x] = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) |
                        (std::uint32_t{p[1]} << 8) | p[0];
            }
        }
    }
    texture->CommitPixels();
}

void Display::RenderFrame() {
    if (!device_ || !device_->OnOwnerThread()) {
        return;
    }
    // Needs only the slot, the device and the resources, so it runs before the display state is
    // entered.
    UploadVideo();
    state_.WithDisplay([&](DisplayState& display) {
        UploadSubtitles();
        device_->Clear(0xFF000000);
        FrameContext frame{*device_, *resources_, layout_, display, texts_, options_.overscan};
        switch (display.screen) {
            case kScreenMenu:
                DrawMainMenu(frame);
                break;
            case kScreenHelp:
                DrawHelpPage(frame);
                break;
            case kScreenTelevision:
                DrawTelevisionPage(frame);
                break;
            // A screen value without a page leaves just the opaque black of Clear.
            default:
                break;
        }
    });
    // Presenting may wait for the display's refresh; the display state is not needed for it.
    device_->Present();
}

}  // namespace velvica::player::display
