/*
 * Turns key and mouse operations into changes of the shared player state, calls to the playback
 * control and window timers, all reached through the one ShellContext. A step reads the present
 * value, works out the next one and writes it back, so nothing is remembered in this class. Tuning
 * is left to ChannelNavigation. What is shown for a limited time gets a timer here, and taking it
 * away again is left to the code that handles that timer.
 */
#include "player/shell/input_commands.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <tuple>

#include "player/shell/window_messages.h"

namespace velvica::player {
namespace {

constexpr std::uint32_t kChannelListPeriodMs = 10000;
constexpr std::uint32_t kSelectionFlashMs = 300;
constexpr std::uint32_t kLabelPeriodMs = 2500;
constexpr std::uint32_t kVolumePeriodMs = 5500;
constexpr float kZoomStep = 0.05f;
// The limit lies a little above 2.0 because repeated additions of 0.05f are not exact. Twenty
// steps from 1.0 end near 2.0 and must be kept; the next, near 2.05, wraps.
constexpr float kZoomWrapAbove = 2.01f;
constexpr int kVolumeStep = 5;

// The default mode alone has forced false, and its 1:1 is handed to SetAspect with that flag.
struct AspectChoice {
    float width;
    float height;
    bool forced;
};

AspectChoice AspectOf(std::uint16_t mode) {
    switch (mode) {
        case kAspect4x3:
            return {4.0f, 3.0f, true};
        case kAspect14x9:
            return {14.0f, 9.0f, true};
        case kAspect16x9:
            return {16.0f, 9.0f, true};
        default:
            return {1.0f, 1.0f, false};
    }
}

// "Zoom " and the factor in general notation with four significant digits.
std::string ZoomLabel(float factor) {
    std::array<char, 32> text{};
    // 1.05f prints as "Zoom 1.05" and 1.0f as "Zoom 1". The longest float in this format fits
    // easily in 32 characters, so the length never passes the buffer; a negative error result
    // gives an empty string.
    const int length =
        std::snprintf(text.data(), text.size(), "Zoom %.4g", static_cast<double>(factor));
    return std::string(text.data(), static_cast<std::size_t>(std::max(length, 0)));
}

// A zero-terminated text field of a stream information block.
template <std::size_t N>
std::string FieldText(const std::array<char, N>& field) {
    // A field filled to its last character has no zero; the search then ends at N and the whole
    // field is taken.
    const auto end = std::find(field.begin(), field.end(), '\0');
    return std::string(field.begin(), end);
}

}  // namespace

InputCommands::InputCommands(ShellContext& context, ChannelNavigation& navigation)
    : context_(context), navigation_(navigation) {}

void InputCommands::ActivateSelection() {
    PlayerState& state = context_.state;
    const auto [screen, menuItem, listVisible] = state.WithDisplay([](DisplayState& d) {
        return std::tuple{d.screen, d.menuItem, d.channelListVisible};
    });
    // The page changes before the running test, so both outcomes end on the television page. Only
    // a graph that is not running goes on to TuneHighlighted.
    if (screen == kScreenMenu && menuItem == 0) {
        state.SetInfoVisible(true);
        state.SetScreen(kScreenTelevision);
        // The channel that was playing simply shows again.
        if (context_.playback.IsRunning()) {
            return;
        }
    } else if (!(screen == kScreenTelevision && listVisible)) {
        return;
    }
    navigation_.TuneHighlighted();
}

void InputCommands::ToggleChannelList() {
    if (!context_.state.IsChannelListVisible()) {
        context_.window.SetTimer(kTimerChannelList, kChannelListPeriodMs);
        context_.state.SetChannelListVisible(true);
    } else {
        context_.state.SetChannelListVisible(false);
    }
}

void InputCommands::FlashSelection() {
    // Only the clicked colour is set here; it stays until other code changes it, prompted by
    // kTimerSelection.
    context_.state.WithDisplay(
        [](DisplayState& d) { d.selectionColour = kSelectionColourClicked; });
    context_.window.SetTimer(kTimerSelection, kSelectionFlashMs);
}

void InputCommands::NextSubtitle() {
    auto& channels = context_.playback.Channels();
    const std::uint32_t tuned = context_.state.navigation.currentChannel;
    // This also covers an empty channel list, where even index 0 is out of range.
    if (tuned >= channels.size()) {
        return;
    }
    config::StreamInfoBlock& info = channels[tuned].streamInfo;
    const int count = std::min<int>(info.subtitleCount, static_cast<int>(config::kMaxStreams));
    if (count <= 0) {
        return;
    }
    // With three streams the index runs -1, 0, 1, 2, -1. A stored index that is out of range also
    // ends at -1.
    int next = info.subtitleIndex + 1;
    if (next < 0 || next >= count) {
        next = -1;  // none
    }
    // For -1 this is a huge number, so entry may index the arrays only where next is not negative.
    const auto entry = static_cast<std::size_t>(next);
    context_.playback.SetSubtitlePid(next < 0 ? 0 : info.subtitlePids[entry]);
    // info refers into the channel list itself, so each channel keeps its own choice and the next
    // press goes on from it.
    info.subtitleIndex = static_cast<std::int16_t>(next);
    if (next >= 0) {
        context_.playback.SetSubtitleAspect(info.subtitleAspects[entry]);
    }

    std::array<std::string, kStreamTextCount> texts;
    // Only slots 10 and 11 get subtitle text; the others are passed as the literal word NULL.
    texts.fill("NULL");
    texts[10] = "DVB ";
    if (next >= 0) {
        const std::string language = FieldText(info.subtitleLanguages[entry]);
        if (!language.empty()) {
            texts[10] += language + " ";
        }
    }
    // The second of three streams reads " 2/3", and none reads " 0/3".
    texts[11] = " " + std::to_string(next + 1) + "/" + std::to_string(count);
    context_.state.SetStreamTexts(texts);
}

void InputCommands::StepAspect() {
    PlayerState& state = context_.state;
    std::uint16_t mode = state.WithDisplay([](DisplayState& d) { return d.aspectMode; });
    // Stepping by one needs the mode values to be consecutive, with kAspect16x9 the highest.
    ++mode;
    if (mode > kAspect16x9) {
        mode = kAspectOriginal;
    }
    const AspectChoice aspect = AspectOf(mode);
    state.SetAspect(aspect.width, aspect.height, aspect.forced);
    state.WithDisplay([&](DisplayState& d) { d.aspectMode = mode; });
    state.SetAspectLabelVisible(true);
    context_.window.SetTimer(kTimerLabels, kLabelPeriodMs);
}

void InputCommands::StepZoom(bool in) {
    PlayerState& state = context_.state;
    float factor = state.GetZoom() + (in ? kZoomStep : -kZoomStep);
    if (in && factor > kZoomWrapAbove) {
        factor = 1.0f;
    }
    // Zooming out stops at 1.0 and does not wrap: 1.02 less 0.05 gives 1.0.
    if (!in && factor < 1.0f) {
        factor = 1.0f;
    }
    state.SetZoom(factor, ZoomLabel(factor));
    state.SetZoomLabelVisible(true);
    context_.window.SetTimer(kTimerLabels, kLabelPeriodMs);
}

void InputCommands::StepVolume(bool up) {
    PlayerState& state = context_.state;
    // A volume off the grid of fives is cut at the ends: 98 goes up to 100, 3 goes down to 0.
    state.volume =
        up ? std::min(state.volume + kVolumeStep, 100) : std::max(state.volume - kVolumeStep, 0);
    context_.window.SetTimer(kTimerVolume, kVolumePeriodMs);
    context_.playback.SetVolume(state.volume);
    state.ShowVolume();
}

}  // namespace velvica::player
