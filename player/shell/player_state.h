#pragma once

// The process-wide player state: what is on screen (guarded by the display lock), the window
// bookkeeping and the navigation (main thread only), the control flags and the recording state
// (guarded by the control lock), and the volume. The main thread changes what is shown through
// the accessors below; the drawing code reads the display state under the display lock.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com_ptr.h"
#include "recorder/tallywick_interface.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/mutex.h"

namespace velvica::player {

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const Rect&) const = default;
};

// Page codes.
inline constexpr std::int32_t kScreenMenu = 100;
inline constexpr std::int32_t kScreenTelevision = 101;
inline constexpr std::int32_t kScreenHelp = 102;

// Aspect choices.
inline constexpr std::uint16_t kAspectOriginal = 200;
inline constexpr std::uint16_t kAspect4x3 = 201;
inline constexpr std::uint16_t kAspect14x9 = 202;
inline constexpr std::uint16_t kAspect16x9 = 203;

inline constexpr std::size_t kStreamTextCount = 12;
inline constexpr std::size_t kListRows = 10;

inline constexpr std::uint32_t Argb(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (std::uint32_t{a} << 24) | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}
inline constexpr std::uint32_t kSelectionColour = Argb(150, 69, 69, 169);
inline constexpr std::uint32_t kSelectionColourClicked = Argb(220, 69, 69, 169);

// What is on screen. Read and written under the display lock; the four video fields are
// written under the presenter's own lock and read under the display lock.
struct DisplayState {
    std::int32_t screen = kScreenMenu;
    std::int32_t menuItem = 0;  // 0 = "TV", 1 = "Exit"
    bool presenterActive = false;
    bool channelListVisible = false;
    bool infoVisible = false;
    std::int32_t volumeShown = 100;
    bool volumeVisible = false;
    std::uint16_t aspectMode = kAspectOriginal;
    float aspectWidth = 1.0f;
    float aspectHeight = 1.0f;
    bool aspectForced = false;
    bool aspectLabelVisible = false;
    float zoom = 1.0f;
    std::string zoomText = "1.0";
    bool zoomLabelVisible = false;
    float subtitleOffset = 0.0f;
    float subtitleScale = 1.0f;
    float pictureOffset = 1.0f;
    bool subtitleVisible = false;
    float subtitleAspect = 0.0f;
    bool subtitleStretch = false;
    bool videoPresenting = false;
    Rect videoRect{};
    std::int32_t videoPixelWidth = 0;
    std::int32_t videoPixelHeight = 0;
    std::uint32_t selectionColour = kSelectionColour;
    std::string clockText;  // "%H:%M", at most 80 characters
    std::string recordingText;
    bool recordingTextVisible = false;
    std::string numberText;
    std::string groupText;
    std::string nameText;
    std::array<std::string, kStreamTextCount> streamTexts{};
    std::array<std::string, kListRows> listRowNumbers{};
    std::array<std::string, kListRows> listRowNames{};
    std::int32_t listHighlight = 0;
    std::string listTitle;
    Rect channelListRect{1, 1, 1, 1};
    std::array<Rect, 2> menuItemRects{{{1, 1, 1, 1}, {1, 1, 1, 1}}};
};

// Window bookkeeping; main thread only.
struct ShellState {
    bool fullScreen = false;
    bool cursorShown = true;
    Rect savedWindowRect{};
    std::uint32_t windowedStyle = 0;  // set when the window is created
    bool dragging = false;
    std::int32_t dragStartX = 0;
    std::int32_t dragStartY = 0;
    bool mouseOverMenu = false;
    std::int32_t clientWidth = 0;  // measured when the window is created
    std::int32_t clientHeight = 0;
};

// One member of the current group: its position in the group and its channel index.
struct GroupMember {
    std::int32_t position = 0;
    std::int32_t channel = 0;
};

// Which channel is highlighted and which is tuned; main thread only.
struct NavigationState {
    std::uint16_t currentGroup = 0;  // 0 = "All"
    std::vector<GroupMember> groupMembers;
    std::uint32_t currentPosition = 0;
    std::uint32_t currentChannel = 0;
    bool digitEntryActive = false;
    std::string typedDigits = "1";
};

// Control flags and the recording state; guarded by the control lock.
struct ControlState {
    bool exitRequested = false;
    bool idleRendering = true;
    bool recording = false;
    std::int64_t recordStart = 0;  // seconds since 1970
    std::int64_t recordStop = 0;   // 0 = no automatic stop
    std::string recordingName;
    ComPtr<ITallywick> recorder;  // the running recorder object, if any
};

// Where a new subtitle picture goes: implemented by the display, which owns the textures.
class SubtitlePictureSink {
public:
    // Copies 576 rows of 3072 bytes into the staging texture; called without the display lock.
    // Returns false when there is no staging texture.
    virtual bool StagePicture(const std::uint8_t* pixels) = 0;
    // Moves the staged picture into the texture the mixer draws from; called under the lock.
    virtual void CommitPicture() = 0;

protected:
    ~SubtitlePictureSink() = default;
};

class PlayerState {
public:
    PlayerState() = default;
    PlayerState(const PlayerState&) = delete;
    PlayerState& operator=(const PlayerState&) = delete;

    // Display state accessors; each holds the display lock for its own duration only.
    void SetScreen(std::int32_t screen);
    std::int32_t GetScreen();
    void SetMenuItem(std::int32_t item);
    std::int32_t GetMenuItem();
    void SetPresenterActive(bool active);
    void SetChannelListVisible(bool visible);
    bool IsChannelListVisible();
    void SetInfoVisible(bool visible);
    bool IsInfoVisible();
    void ShowVolume();
    void SetAspect(float width, float height, bool forced);
    void SetAspectLabelVisible(bool visible);
    void SetZoomLabelVisible(bool visible);
    float GetZoom();
    void SetZoom(float factor, std::string text);
    void AdjustSubtitleOffset(float delta);
    void AdjustSubtitleScale(float delta);
    void AdjustPictureOffset(float delta);
    void SetNumberText(const std::string& text, bool append);
    void SetChannelTexts(std::string group, std::string name);
    // A slot whose text is exactly "NULL" keeps its previous value.
    void SetStreamTexts(const std::array<std::string, kStreamTextCount>& texts);
    void SetListRow(std::size_t row, std::string numberLine, std::string nameLine);
    Rect GetChannelListRect();
    // Items 0 and 1 copy the layout rectangle into `rect`; any other item leaves it unchanged.
    void GetMenuItemRect(std::int32_t item, Rect& rect);
    // Called by the subtitle poll thread with a 768 x 576 picture of four bytes per pixel.
    void UploadSubtitlePicture(const std::uint8_t* pixels, bool show);
    void SetSubtitleSink(SubtitlePictureSink* sink);

    // Runs `fn(DisplayState&)` under the display lock, for the owners of the remaining fields
    // and for the drawing code.
    template <typename Fn>
    decltype(auto) WithDisplay(Fn&& fn) {
        AutoLock lock(displayLock_);
        return std::forward<Fn>(fn)(display_);
    }
    // Runs `fn(ControlState&)` under the control lock. The display lock may be taken inside;
    // never the other way round.
    template <typename Fn>
    decltype(auto) WithControl(Fn&& fn) {
        AutoLock lock(controlLock_);
        return std::forward<Fn>(fn)(control_);
    }

    CriticalSection& DisplayLock() { return displayLock_; }
    CriticalSection& ControlLock() { return controlLock_; }
    // Taken around drawing a frame by the main loop and the presenter, with a bounded wait.
    Mutex& RenderMutex() { return renderMutex_; }

    // Main-thread state, no lock.
    ShellState shell;
    NavigationState navigation;
    std::int32_t volume = 95;  // percent, 0 to 100

private:
    CriticalSection displayLock_;
    CriticalSection controlLock_;
    Mutex renderMutex_;
    DisplayState display_;
    ControlState control_;
    SubtitlePictureSink* subtitleSink_ = nullptr;  // owned by the display
};

}  // namespace velvica::player
