#pragma once
// The filter's three output pins as far as the filter object drives them: each has its name,
// a stop event that the filter's Stop signals, and the source kind the first Run copies in;
// SelectStreams hands the video and audio pins the chosen streams' facts, EnableOutputs
// enables the audio pin, and the subtitle pin keeps its page ids, its picture aspect and its
// copy of the first video PTS. Delivering samples (streaming threads, media types,
// allocators) belongs to the pins' own implementation.

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/sync/critical_section.h"
#include "platform/sync/event.h"

namespace velvica {

class CPushPin {
public:
    explicit CPushPin(std::string name) : name_(std::move(name)) {}
    CPushPin(const CPushPin&) = delete;
    CPushPin& operator=(const CPushPin&) = delete;

    const std::string& Name() const { return name_; }
    // Manual reset, clear until the filter stops.
    Event& StopEvent() { return stop_; }
    void SetSourceKind(std::uint8_t kind) { sourceKind_.store(kind); }
    std::uint8_t SourceKind() const { return sourceKind_.load(); }

protected:
    ~CPushPin() = default;

private:
    const std::string name_;
    Event stop_{EventReset::Manual, false};
    std::atomic<std::uint8_t> sourceKind_{0};
};

class CPushPinUdpVideo final : public CPushPin {
public:
    struct Format {
        std::int32_t aspect_x = 1;
        std::int32_t aspect_y = 1;
        std::int32_t width = 0;
        std::int32_t height = 0;
        // One picture unit (field) in 100-ns units, as num / den.
        std::int64_t unit_num = 200000;
        std::int64_t unit_den = 1;
    };

    CPushPinUdpVideo() : CPushPin("Video") {}

    void SetFormat(const Format& format);
    Format GetFormat() const;

private:
    mutable CriticalSection lock_;
    Format format_;
};

class CPushPinUdpAudio final : public CPushPin {
public:
    CPushPinUdpAudio() : CPushPin("Audio") {}

    void Enable() { enabled_.store(true); }
    bool Enabled() const { return enabled_.load(); }
    void SetStreamFacts(std::uint16_t channels, std::uint32_t sampleRate);
    std::uint16_t Channels() const { return channels_.load(); }
    std::uint32_t SampleRate() const { return sampleRate_.load(); }

private:
    std::atomic<bool> enabled_{false};
    std::atomic<std::uint16_t> channels_{0};
    std::atomic<std::uint32_t> sampleRate_{0};
};

class CPushPinUdpSubs final : public CPushPin {
public:
    static constexpr std::uint64_t kUnknownPts = ~std::uint64_t{0};

    CPushPinUdpSubs() : CPushPin("DVB-Subtitles") {}

    void SetPageIds(std::uint16_t composition, std::uint16_t ancillary);
    std::uint16_t CompositionPageId() const;
    std::uint16_t AncillaryPageId() const;

    // The picture aspect ratio of the subtitle pictures (4:3 until a video stream is chosen).
    void SetPictureAspect(std::int32_t x, std::int32_t y);
    std::int32_t PictureAspectX() const;
    std::int32_t PictureAspectY() const;

    void SetFirstVideoPts(std::uint64_t pts);
    std::uint64_t FirstVideoPts() const;

private:
    mutable CriticalSection lock_;  // guards everything below
    std::uint16_t compositionPageId_ = 0;
    std::uint16_t ancillaryPageId_ = 0;
    std::int32_t aspectX_ = 4;
    std::int32_t aspectY_ = 3;
    std::uint64_t firstVideoPts_ = kUnknownPts;
};

// The subtitle pictures' aspect ratio for a video stream: MPEG-1/2 video (types 0x01, 0x02)
// gives its display aspect as it is; H.264 (0x1B) gives the picture's display size, sample
// aspect x times width over sample aspect y, against the height, reduced by trying each
// divisor from 50 down to 2 once. False (nothing to set) for other types and for a zero
// result.
bool SubtitleAspectForVideo(std::uint16_t streamType, std::int32_t aspectX, std::int32_t aspectY,
                            std::int32_t width, std::int32_t height, std::int32_t& x,
                            std::int32_t& y);

}  // namespace velvica
