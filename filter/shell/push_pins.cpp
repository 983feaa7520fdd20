// The output pins' state as the filter object sets it.

#include "filter/shell/push_pins.h"

namespace velvica {

// Holds the values that the filter sets on its pins and that are read back later. The video format
// and the subtitle values are copied in and out under each pin's lock_, while the audio facts are
// separate atomics. SubtitleAspectForVideo touches no pin: it works out a ratio that a caller can
// then hand to SetPictureAspect.
void CPushPinUdpVideo::SetFormat(const Format& format) {
    AutoLock hold(lock_);
    format_ = format;
}

CPushPinUdpVideo::Format CPushPinUdpVideo::GetFormat() const {
    AutoLock hold(lock_);
    return format_;
}

void CPushPinUdpAudio::SetStreamFacts(std::uint16_t channels, std::uint32_t sampleRate) {
    channels_.store(channels);
    sampleRate_.store(sampleRate);
}

void CPushPinUdpSubs::SetPageIds(std::uint16_t composition, std::uint16_t ancillary) {
    AutoLock hold(lock_);
    compositionPageId_ = composition;
    ancillaryPageId_ = ancillary;
}

// This and AncillaryPageId lock separately, so a SetPageIds between the two calls gives a mixed
// pair.
std::uint16_t CPushPinUdpSubs::CompositionPageId() const {
    AutoLock hold(lock_);
    return compositionPageId_;
}

std::uint16_t CPushPinUdpSubs::AncillaryPageId() const {
    AutoLock hold(lock_);
    return ancillaryPageId_;
}

void CPushPinUdpSubs::SetPictureAspect(std::int32_t x, std::int32_t y) {
    AutoLock hold(lock_);
    aspectX_ = x;
    aspectY_ = y;
}

std::int32_t CPushPinUdpSubs::PictureAspectX() const {
    AutoLock hold(lock_);
    return aspectX_;
}

std::int32_t CPushPinUdpSubs::PictureAspectY() const {
    AutoLock hold(lock_);
    return aspectY_;
}

void CPushPinUdpSubs::SetFirstVideoPts(std::uint64_t pts) {
    AutoLock hold(lock_);
    firstVideoPts_ = pts;
}

std::uint64_t CPushPinUdpSubs::FirstVideoPts() const {
    AutoLock hold(lock_);
    return firstVideoPts_;
}

bool SubtitleAspectForVideo(std::uint16_t streamType, std::int32_t aspectX, std::int32_t aspectY,
                            std::int32_t width, std::int32_t height, std::int32_t& x,
                            std::int32_t& y) {
    std::uint64_t ax = 0;
    std::uint64_t ay = 0;
    if (streamType == 0x01 || streamType == 0x02) {
        ax = static_cast<std::uint32_t>(aspectX);
        ay = static_cast<std::uint32_t>(aspectY);
    } else if (streamType == 0x1B) {
        const auto sarX = static_cast<std::uint64_t>(static_cast<std::uint32_t>(aspectX));
        const auto sarY = static_cast<std::uint64_t>(static_cast<std::uint32_t>(aspectY));
        const auto w = static_cast<std::uint64_t>(static_cast<std::uint32_t>(width));
        // The division drops the remainder: 720 wide at sample aspect 16:11 gives 11520 / 11 =
        // 1047. A zero sarY gives 0, which ends in false.
        ax = sarY == 0 ? 0 : sarX * w / sarY;
        ay = static_cast<std::uint32_t>(height);
        if (ax != 0 && ay != 0) {
            // 1920:1080 is divided by 40 to 48:27 and then by 3 to 16:9.
            for (std::uint64_t n = 50; n >= 2; --n) {
                if (ax % n == 0 && ay % n == 0) {
                    ax /= n;
                    ay /= n;
                }
            }
        }
    } else {
        return false;
    }
    constexpr std::uint64_t kLargest = 0x7FFFFFFF;
    // A negative MPEG aspect is a large unsigned value by now, -1 being 4294967295, so the upper
    // limit rejects it. On false, x and y stay untouched.
    if (ax == 0 || ay == 0 || ax > kLargest || ay > kLargest)
        return false;
    x = static_cast<std::int32_t>(ax);
    y = static_cast<std::int32_t>(ay);
    return true;
}

}  // namespace velvica
