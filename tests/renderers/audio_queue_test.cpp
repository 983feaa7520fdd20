// AudioQueue: placing sound by its times (silence for gaps, late sound trimmed), the device's
// reads and tying the time line to the clock.

#include "player/graph/renderers/audio_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velvica::player::graph {
namespace {

// Tests how AudioQueue lays sound on a time line and hands it to the device. The queues run at
// 1000 mono frames a second, so milliseconds and frame counts are the same number, and the sample
// values tell which piece of sound a frame came from. Place adds sound at its start time, Read
// takes frames as the device would, and Align ties the next frame to a given stream time. Frame
// numbers count from the start of playing and not from the front of the queue, so PlayedFrames()
// is the number of the next frame to be read.
constexpr REFERENCE_TIME kMs = kUnitsPerMillisecond;

// One sample makes a frame in mono, so `count` is both.
std::vector<std::int16_t> Frames(std::size_t count, std::int16_t value) {
    return std::vector<std::int16_t>(count, value);
}

void Place(AudioQueue& queue, REFERENCE_TIME start, const std::vector<std::int16_t>& frames) {
    // The data goes in as bytes but the length as frames; passing the element count is right for
    // mono alone.
    queue.Place(start, reinterpret_cast<const std::uint8_t*>(frames.data()), frames.size());
}

std::vector<std::int16_t> ReadAll(AudioQueue& queue) {
    // Asks for exactly what is queued, so Read has no reason to add silence and the result shows
    // the queue as it was.
    std::vector<std::int16_t> out(queue.QueuedFrames());
    queue.Read(reinterpret_cast<std::uint8_t*>(out.data()), out.size());
    return out;
}

// Mono at 1000 frames a second: one frame is one millisecond.
class AudioQueueTest : public ::testing::Test {
protected:
    // 1000 frames a second with 2 bytes in each frame.
    AudioQueue queue{1000, 2};
};

TEST_F(AudioQueueTest, TheFirstSoundSetsTheTimeLine) {
    // Before the first sound there is no time line, and the answer is empty, not 0.
    EXPECT_FALSE(queue.TimeOfFrame(0));
    Place(queue, 500 * kMs, Frames(10, 1));
    EXPECT_EQ(queue.TimeOfFrame(0), 500 * kMs);
    // Frame 10 is the one after the last queued: 500 ms + 10 frames = 510 ms.
    EXPECT_EQ(queue.TimeOfFrame(10), 510 * kMs);
    EXPECT_EQ(queue.QueuedDuration(), 10 * kMs);
}

TEST_F(AudioQueueTest, PlacesSoundByItsStartTime) {
    struct Case {
        const char* what;
        REFERENCE_TIME start;  // of 100 frames of 2, after 100 frames of 1 from 0
        std::size_t silence;   // frames of 0 between them
        std::size_t kept;      // frames of 2 kept
    };
    // The first sound ends at 100 ms. A start 10 ms to either side counts as jitter and is simply
    // joined on. At 150 ms the 50 missing frames become silence; at 50 ms the first 50 of the new
    // frames are already covered and go. An hour ahead is taken as a new time line, not as
    // 3,600,000 frames of silence.
    const std::vector<Case> cases = {
        {"right after", 100 * kMs, 0, 100},
        {"small gap (jitter)", 110 * kMs, 0, 100},
        {"small overlap (jitter)", 90 * kMs, 0, 100},
        {"gap", 150 * kMs, 50, 100},
        {"late", 50 * kMs, 0, 50},
        {"all late", -100 * kMs, 0, 0},
        {"a jump far ahead", 100 * kMs + 3600 * kUnitsPerSecond, 0, 100},
    };
    for (const Case& c : cases) {
        // A new queue for each case, in place of the fixture's, so that the cases do not build on
        // each other.
        AudioQueue queue(1000, 2);
        Place(queue, 0, Frames(100, 1));
        Place(queue, c.start, Frames(100, 2));
        const auto frames = ReadAll(queue);
        // Fatal on a mismatch, because the counts below step 100 frames into the vector.
        ASSERT_EQ(frames.size(), 100 + c.silence + c.kept) << c.what;
        EXPECT_EQ(std::count(frames.begin(), frames.begin() + 100, 1), 100) << c.what;
        EXPECT_EQ(std::count(frames.begin() + 100, frames.end(), 0),
                  static_cast<std::ptrdiff_t>(c.silence))
            << c.what;
        EXPECT_EQ(std::count(frames.begin() + 100, frames.end(), 2),
                  static_cast<std::ptrdiff_t>(c.kept))
            << c.what;
    }
}

TEST_F(AudioQueueTest, AJumpFarAheadMovesTheTimeLine) {
    Place(queue, 0, Frames(100, 1));
    Place(queue, 3600 * kUnitsPerSecond, Frames(100, 2));
    EXPECT_EQ(queue.QueuedFrames(), 200u);
    // Frame 100 would be at 100 ms by counting on; after the jump it carries the start time of the
    // new sound.
    EXPECT_EQ(queue.TimeOfFrame(100), 3600 * kUnitsPerSecond);
    // Sound after it follows on.
    Place(queue, 3600 * kUnitsPerSecond + 100 * kMs, Frames(10, 3));
    EXPECT_EQ(queue.QueuedFrames(), 210u);
}

TEST_F(AudioQueueTest, SoundBehindWhatThePlayedAlreadyIsTrimmed) {
    Place(queue, 0, Frames(10, 1));
    std::vector<std::int16_t> out(50);
    // The device read 50 frames: 10 of sound, 40 of silence.
    EXPECT_EQ(queue.Read(reinterpret_cast<std::uint8_t*>(out.data()), out.size()), 10u);
    EXPECT_EQ(std::count(out.begin(), out.end(), 1), 10);
    EXPECT_EQ(queue.PlayedFrames(), 50);
    // Sound from 20 ms comes at 50 ms: its first 30 frames are too late.
    Place(queue, 20 * kMs, Frames(40, 3));
    // The sound covers 20 to 60 ms, and from 50 ms on 10 frames are left.
    EXPECT_EQ(queue.QueuedFrames(), 10u);
    EXPECT_EQ(queue.TimeOfFrame(queue.PlayedFrames()), 50 * kMs);
}

TEST_F(AudioQueueTest, AlignTiesTheNextFrameToTheStreamTime) {
    struct Case {
        const char* what;
        REFERENCE_TIME now;
        std::size_t silence;  // in front of the sound
        std::size_t kept;     // of 100 frames queued from 0
    };
    // The sound starts at 0. With the stream at -60 ms it is due in 60 ms and gets 60 frames of
    // silence in front; at 30 ms its first 30 frames are dropped and 70 stay. With the stream an
    // hour before it, the sound is kept and no silence is added.
    const std::vector<Case> cases = {
        {"sound due later", -60 * kMs, 60, 100},
        {"sound due now", 0, 0, 100},
        {"part of the sound is late", 30 * kMs, 0, 70},
        {"all of it is late", 300 * kMs, 0, 0},
        {"due far later (a jump)", -3600 * kUnitsPerSecond, 0, 100},
    };
    for (const Case& c : cases) {
        AudioQueue queue(1000, 2);
        Place(queue, 0, Frames(100, 1));
        queue.Align(c.now);
        // Holds in every case, after a jump and with nothing left in the queue too.
        EXPECT_EQ(queue.TimeOfFrame(queue.PlayedFrames()), c.now) << c.what;
        const auto frames = ReadAll(queue);
        ASSERT_EQ(frames.size(), c.silence + c.kept) << c.what;
        EXPECT_EQ(
            std::count(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(c.silence), 0),
            static_cast<std::ptrdiff_t>(c.silence))
            << c.what;
        EXPECT_EQ(std::count(frames.begin(), frames.end(), 1), static_cast<std::ptrdiff_t>(c.kept))
            << c.what;
    }
}

TEST_F(AudioQueueTest, AnEmptyQueueAlignedPlacesLaterSoundAgainstTheStreamTime) {
    // Sets the time line without any sound: the next frame belongs to -50 ms, so sound from 0 is
    // placed behind 50 frames of silence, 55 in all.
    queue.Align(-50 * kMs);
    Place(queue, 0, Frames(5, 1));
    const auto frames = ReadAll(queue);
    ASSERT_EQ(frames.size(), 55u);
    EXPECT_EQ(std::count(frames.begin(), frames.begin() + 50, 0), 50);
}

TEST_F(AudioQueueTest, ClearDropsTheSoundAndOptionallyTheTimeLine) {
    Place(queue, 0, Frames(10, 1));
    queue.Clear(true);
    EXPECT_EQ(queue.QueuedFrames(), 0u);
    // The sound is gone but frame 0 still has its time; Clear(false) then drops the time line as
    // well, and the next answer is empty.
    EXPECT_EQ(queue.TimeOfFrame(0), 0);
    queue.Clear(false);
    EXPECT_FALSE(queue.TimeOfFrame(0));
}

}  // namespace
}  // namespace velvica::player::graph
