/*
 * Builds input frames for the stamping tests and records what the stamping code reports back. A
 * test passes a frame and a recording host to Stamp, then compares the host's lists with the calls
 * it expects. The lists keep call order, but events and offers are stored apart, so their order
 * relative to each other is not recorded. The stream operators make failed comparisons readable.
 */
#pragma once
// Frames and recording hosts for the stamping tests.

#include <cstdint>
#include <ostream>
#include <vector>

#include "filter/input/pes_frame.h"
#include "filter/shell/audio_timestamps.h"
#include "filter/shell/video_timestamps.h"

namespace velvica::stamp_test {

struct Event {
    std::int32_t code = 0;
    std::intptr_t p1 = 0;
    std::intptr_t p2 = 0;
    // Lets whole vectors of events be compared in one expectation.
    bool operator==(const Event&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Event& e) {
    return out << "{" << e.code << ", " << e.p1 << ", " << e.p2 << "}";
}

struct Offer {
    std::int32_t aspect_x = 0, aspect_y = 0, width = 0, height = 0;
    bool operator==(const Offer&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Offer& o) {
    return out << "{" << o.aspect_x << ":" << o.aspect_y << " " << o.width << "x" << o.height
               << "}";
}

class RecordingVideoHost final : public VideoStampHost {
public:
    void PostEvent(std::int32_t code, std::intptr_t p1, std::intptr_t p2) override {
        events.push_back({code, p1, p2});
    }
    void OfferFormat(std::int32_t aspectX, std::int32_t aspectY, std::int32_t width,
                     std::int32_t height) override {
        offers.push_back({aspectX, aspectY, width, height});
    }
    void SetSubtitleFirstVideoPts(std::uint64_t pts) override { firstVideoPts.push_back(pts); }
    // A count is enough here, as the call carries no value.
    void AddSubtitleWrap() override { ++wraps; }

    std::vector<Event> events;
    std::vector<Offer> offers;
    std::vector<std::uint64_t> firstVideoPts;
    int wraps = 0;
};

class RecordingAudioHost final : public AudioStampHost {
public:
    void PostEvent(std::int32_t code, std::intptr_t p1, std::intptr_t p2) override {
        events.push_back({code, p1, p2});
    }

    std::vector<Event> events;
};

// A frame with a PTS, `pictures` picture units and no format facts (all "not known").
inline PesFrame TimedFrame(std::uint64_t pts, std::int32_t pictures = 2) {
    // Fields not set here, such as the size and the flags, keep the defaults of PesFrame, so a
    // test that depends on them sets them itself.
    PesFrame frame;
    frame.pts = pts;
    frame.pts_present = 1;
    frame.aspect_x = 0;
    frame.aspect_y = 0;
    frame.picture_count = pictures;
    return frame;
}

// The zero PTS is a placeholder: with pts_present cleared, the video stamping replaces it, and
// tests read the new value from the frame.
inline PesFrame FrameWithoutPts(std::int32_t pictures = 2) {
    PesFrame frame = TimedFrame(0, pictures);
    frame.pts_present = 0;
    return frame;
}

}  // namespace velvica::stamp_test
