/*
 * Passes frames between threads with two buffers and one mutex. Submit packs a frame into back_,
 * and Take swaps it with front_ and returns a view into front_. Submit never writes front_, so
 * that view can be read without the lock until the next Take. Submit and Clear each set their own
 * flag and drop the other's, so the later of the two decides what Take reports.
 */
#include "player/display/video_frame_slot.h"

#include <cstring>
#include <utility>

namespace velvica::player::display {
namespace {

// Rounds up so that an odd last column keeps its chroma sample: a width of 5 needs 3.
std::int32_t ChromaWidth(std::int32_t width) {
    return (width + 1) / 2;
}

std::int32_t ChromaHeight(std::int32_t height) {
    return (height + 1) / 2;
}

// Drops the padding at the end of source rows: with a pitch of 2048 and 1920 row bytes, row 1 is
// read at 2048 and written at 1920. The source offset is signed, so a negative pitch works as
// well.
void CopyPlane(std::uint8_t* to, const std::uint8_t* from, std::int32_t pitch,
               std::int32_t rowBytes, std::int32_t rows) {
    for (std::int32_t y = 0; y < rows; ++y) {
        std::memcpy(to + static_cast<std::size_t>(y) * rowBytes,
                    from + static_cast<std::ptrdiff_t>(y) * pitch,
                    static_cast<std::size_t>(rowBytes));
    }
}

}  // namespace

std::size_t PackedFrameSize(VideoPixelFormat format, std::int32_t width, std::int32_t height) {
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const auto cw = static_cast<std::size_t>(ChromaWidth(width));
    const auto ch = static_cast<std::size_t>(ChromaHeight(height));
    switch (format) {
        case VideoPixelFormat::kI420:
            // For 5 x 3 this is 15 + 2 * 3 * 2 = 27 bytes.
            return w * h + 2 * cw * ch;
        case VideoPixelFormat::kNv12:
            return w * h + 2 * cw * ch;
        case VideoPixelFormat::kArgb:
            return 4 * w * h;
    }
    return 0;
}

// The offsets must agree with PackedFrameSize. A 4 x 2 I420 frame has Y at 0, U at 8 and V at 10,
// 12 bytes in all. The pointers go into `bytes` and end with its next reallocation.
VideoFrameView VideoFrameSlot::Buffer::View() const {
    VideoFrameView view;
    view.format = format;
    view.width = width;
    view.height = height;
    const std::uint8_t* base = bytes.data();
    const std::int32_t cw = ChromaWidth(width);
    const std::int32_t ch = ChromaHeight(height);
    switch (format) {
        case VideoPixelFormat::kI420:
            view.planes = {base, base + static_cast<std::size_t>(width) * height,
                           base + static_cast<std::size_t>(width) * height +
                               static_cast<std::size_t>(cw) * ch};
            view.pitches = {width, cw, cw};
            break;
        case VideoPixelFormat::kNv12:
            view.planes = {base, base + static_cast<std::size_t>(width) * height, nullptr};
            // Each UV pair takes two bytes, so a width of 5 gives a pitch of 6, not 5.
            view.pitches = {width, 2 * cw, 0};
            break;
        case VideoPixelFormat::kArgb:
            view.planes = {base, nullptr, nullptr};
            view.pitches = {4 * width, 0, 0};
            break;
    }
    return view;
}

bool VideoFrameSlot::Submit(const VideoFrameView& frame) {
    if (frame.width <= 0 || frame.height <= 0 || frame.planes[0] == nullptr) {
        return false;
    }
    if (frame.format == VideoPixelFormat::kI420 &&
        (frame.planes[1] == nullptr || frame.planes[2] == nullptr)) {
        return false;
    }
    if (frame.format == VideoPixelFormat::kNv12 && frame.planes[1] == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    back_.format = frame.format;
    back_.width = frame.width;
    back_.height = frame.height;
    // The resize may move the storage, so the view is taken after it.
    back_.bytes.resize(PackedFrameSize(frame.format, frame.width, frame.height));
    const VideoFrameView to = back_.View();
    const std::int32_t cw = ChromaWidth(frame.width);
    const std::int32_t ch = ChromaHeight(frame.height);
    auto* out = const_cast<std::uint8_t*>(to.planes[0]);
    switch (frame.format) {
        case VideoPixelFormat::kI420:
            CopyPlane(out, frame.planes[0], frame.pitches[0], frame.width, frame.height);
            CopyPlane(const_cast<std::uint8_t*>(to.planes[1]), frame.planes[1], frame.pitches[1],
                      cw, ch);
            CopyPlane(const_cast<std::uint8_t*>(to.planes[2]), frame.planes[2], frame.pitches[2],
                      cw, ch);
            break;
        case VideoPixelFormat::kNv12:
            CopyPlane(out, frame.planes[0], frame.pitches[0], frame.width, frame.height);
            CopyPlane(const_cast<std::uint8_t*>(to.planes[1]), frame.planes[1], frame.pitches[1],
                      2 * cw, ch);
            break;
        case VideoPixelFormat::kArgb:
            CopyPlane(out, frame.planes[0], frame.pitches[0], 4 * frame.width, frame.height);
            break;
    }
    fresh_ = true;
    // A frame that follows a Clear replaces it, and Take then reports just the new frame.
    cleared_ = false;
    return true;
}

void VideoFrameSlot::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    fresh_ = false;
    cleared_ = true;
}

VideoFrameSlot::Change VideoFrameSlot::Take(VideoFrameView& frame) {
    std::lock_guard<std::mutex> guard(lock_);
    // Here and when nothing is new, `frame` is left untouched.
    if (cleared_) {
        cleared_ = false;
        return Change::kCleared;
    }
    if (!fresh_) {
        return Change::kNone;
    }
    // Swaps the vectors' storage without copying pixels; the old front memory serves the next
    // Submit.
    std::swap(back_, front_);
    fresh_ = false;
    frame = front_.View();
    return Change::kNewFrame;
}

}  // namespace velvica::player::display
