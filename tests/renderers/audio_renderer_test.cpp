// CAudioRenderer on SDL's dummy and disk drivers: the types it takes, the volume, what reaches
// the device, the end of the stream, pacing and stopping, pause and resume, and its clock.

#include "player/graph/renderers/audio_renderer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/format_blocks.h"
#include "platform/media/media_guids.h"
#include "tests/renderers/audio_test_graph.h"

namespace velvica::player::graph {
namespace {

using audio_testing::AudioGraph;
using audio_testing::PcmType;
using audio_testing::ReadSamples;
using audio_testing::SdlAudioDriver;
using audio_testing::ToneScript;

// Runs CAudioRenderer in a small graph whose source plays a ToneScript in samples of 20 ms each.
// Tests of the sound itself use SDL's disk driver and read back what was written; tests of timing
// and states use the dummy driver, or a driver name that does not exist. The usual order is
// driver, graph, Connect, Run or Pause, a wait for EC_COMPLETE where the stream ends, then Stop.
// The source delivers from its own thread, so tests look at its atomic counters and at the posted
// events.
constexpr REFERENCE_TIME kMs = kUnitsPerMillisecond;
// A limit and not a delay, so it can be generous without slowing down tests that pass.
constexpr int kPatience = 5000;  // ms to wait for what must come

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A file for the disk driver, removed afterwards.
class DiskFile {
public:
    // The process id keeps test programs running side by side apart, and the counter keeps files
    // within one process apart.
    DiskFile()
        : path_(::testing::TempDir() + "velvica_audio_" + std::to_string(getpid()) + "_" +
                std::to_string(counter_++) + ".raw") {}
    ~DiskFile() { std::remove(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    // Shared by all objects of the class, so each new file gets the next number.
    static inline int counter_ = 0;
    std::string path_;
};

TEST(AudioRendererTest, TakesDecodedSoundOnly) {
    ComPtr<CAudioRenderer> renderer(new CAudioRenderer);
    IPin* pin = renderer->GetPin(0);
    ASSERT_NE(pin, nullptr);
    struct Case {
        const char* what;
        CMediaType type;
        bool accepted;
    };
    std::vector<Case> cases = {
        {"stereo 48 kHz", PcmType(2, 48000), true},  {"5.1 48 kHz", PcmType(6, 48000), true},
        {"mono 22.05 kHz", PcmType(1, 22050), true}, {"7.1 44.1 kHz", PcmType(8, 44100), true},
        {"9 channels", PcmType(9, 48000), false},    {"no rate", PcmType(2, 0), false},
    };
    // From here on each refused type is a good one with a single thing spoiled, so the refusal can
    // be traced to that field.
    CMediaType eightBit = PcmType(2, 48000);
    eightBit.FormatAs<WAVEFORMATEX>()->wBitsPerSample = 8;
    cases.push_back({"8 bits", eightBit, false});
    CMediaType badAlign = PcmType(2, 48000);
    // Two channels of 16 bits need 4 bytes a frame, so 2 contradicts the other fields.
    badAlign.FormatAs<WAVEFORMATEX>()->nBlockAlign = 2;
    cases.push_back({"block align", badAlign, false});
    CMediaType mpeg = PcmType(2, 48000);
    mpeg.subtype = MEDIASUBTYPE_MPEG1AudioPayload;
    cases.push_back({"MPEG audio", mpeg, false});
    CMediaType video = PcmType(2, 48000);
    video.majortype = MEDIATYPE_Video;
    cases.push_back({"video", video, false});
    CMediaType noFormat = PcmType(2, 48000);
    // A block of 4 bytes is too short to hold a WAVEFORMATEX, so its fields must not be read.
    noFormat.SetFormat(FORMAT_WaveFormatEx, nullptr, 4);
    cases.push_back({"short format block", noFormat, false});
    for (const Case& c : cases)
        EXPECT_EQ(pin->QueryAccept(&c.type), c.accepted ? S_OK : S_FALSE) << c.what;
}

TEST(AudioRendererTest, ConnectsToASourceOfPcmAndRefusesOthers) {
    AudioGraph pcm({});
    EXPECT_EQ(pcm.Connect(), S_OK);
    ToneScript mpeg;
    // The rest of the type still describes PCM; the subtype alone makes the connection fail.
    mpeg.type.subtype = MEDIASUBTYPE_MPEG1AudioPayload;
    AudioGraph other(mpeg);
    EXPECT_TRUE(FAILED(other.Connect()));
    EXPECT_FALSE(other.renderer->GetPin(0) == nullptr);
}

TEST(AudioRendererTest, KeepsTheVolumeInRange) {
    ComPtr<CAudioRenderer> renderer(new CAudioRenderer);
    // Starts with a value outside the range, so the 0 must come from get_Volume.
    std::int32_t volume = 1;
    ASSERT_EQ(renderer->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, 0);
    struct Case {
        std::int32_t volume;
        HRESULT hr;
        std::int32_t after;
    };
    // Both ends, -10000 and 0, belong to the range. The order matters: the last accepted value is
    // 0, and the two refused ones must leave it unchanged.
    const std::vector<Case> cases = {
        {-4500, S_OK, -4500}, {-10000, S_OK, -10000},    {0, S_OK, 0},
        {1, E_INVALIDARG, 0}, {-10001, E_INVALIDARG, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renderer->put_Volume(c.volume), c.hr) << c.volume;
        ASSERT_EQ(renderer->get_Volume(&volume), S_OK);
        EXPECT_EQ(volume, c.after) << c.volume;
    }
    EXPECT_EQ(renderer->get_Volume(nullptr), E_POINTER);
    EXPECT_EQ(renderer->GetTime(nullptr), E_POINTER);
}

// Plays `script` to its end on the disk driver at `volume` and answers what was written.
std::vector<std::int16_t> PlayToDisk(const ToneScript& script, std::int32_t volume) {
    // The file and the driver are declared outside the block, so they outlast the graph that plays
    // through them.
    DiskFile file;
    SdlAudioDriver driver("disk", file.Path());
    {
        // The graph lives in an inner block: it is destroyed, and the renderer with it, before the
        // file is read.
        AudioGraph graph(script);
        // EXPECT is used here because ASSERT returns without a value and would not compile in this
        // function.
        EXPECT_EQ(graph.Connect(), S_OK);
        EXPECT_EQ(graph.renderer->put_Volume(volume), S_OK);
        EXPECT_EQ(graph.Run(), S_OK);
        // Stopping before this event would cut off sound that is still queued.
        EXPECT_TRUE(graph.events->WaitFor(EC_COMPLETE, kPatience));
        EXPECT_EQ(graph.Stop(), S_OK);
    }
    return ReadSamples(file.Path());
}

// Frames (left, right) of the stereo output that are not silence.
std::vector<std::pair<std::int16_t, std::int16_t>> Sounding(const std::vector<std::int16_t>& out) {
    std::vector<std::pair<std::int16_t, std::int16_t>> frames;
    // The bound i + 1 leaves out a single sample at the end that has no partner.
    for (std::size_t i = 0; i + 1 < out.size(); i += 2)
        if (out[i] != 0 || out[i + 1] != 0)
            frames.emplace_back(out[i], out[i + 1]);
    return frames;
}

TEST(AudioRendererTest, WritesTheSoundAtTheVolumeSet) {
    ToneScript script;
    // Opposite signs on the two sides would reveal swapped or mixed channels.
    script.frame = {8000, -8000};
    script.samples = 10;  // 200 ms
    struct Case {
        std::int32_t volume;
        std::int16_t left;
    };
    // The volume is in hundredths of a decibel: -2000 is -20 dB, a factor of 0.1, which turns 8000
    // into 800. The lowest value, -10000, has to give full silence.
    for (const Case c : {Case{0, 8000}, Case{-2000, 800}, Case{-10000, 0}}) {
        const auto out = PlayToDisk(script, c.volume);
        // 200 ms at 48,000 frames a second are 9,600 frames of two samples. At silent volume this
        // still holds, so silence is written and not just nothing.
        ASSERT_GE(out.size(), 2u * 9600u) << c.volume;  // at least the 200 ms played
        const auto frames = Sounding(out);
        if (c.left == 0) {
            EXPECT_TRUE(frames.empty()) << "silent volume wrote sound";
            continue;
        }
        // All the sound, each frame as sent (48 kHz stereo is the device's own format).
        EXPECT_EQ(frames.size(), 9600u) << c.volume;
        for (const auto& [left, right] : frames) {
            ASSERT_EQ(left, c.left) << c.volume;
            ASSERT_EQ(right, -c.left) << c.volume;
        }
    }
}

TEST(AudioRendererTest, MixesFiveOneDownAndConvertsTheRate) {
    struct Case {
        const char* what;
        CMediaType type;
        std::vector<std::int16_t> frame;
    };
    // Each case should come out the same on both sides: a centre channel, the third of the six,
    // goes to left and right alike, and mono is doubled.
    const std::vector<Case> cases = {
        {"5.1 at 48 kHz, centre only", PcmType(6, 48000), {0, 0, 8000, 0, 0, 0}},
        {"stereo at 44.1 kHz", PcmType(2, 44100), {4000, 4000}},
        {"mono at 32 kHz", PcmType(1, 32000), {4000}},
    };
    for (const Case& c : cases) {
        ToneScript script;
        script.type = c.type;
        script.frame = c.frame;
        script.samples = 10;
        const auto frames = Sounding(PlayToDisk(script, 0));
        // 200 ms at 48 kHz, give or take the edges of the resampling.
        EXPECT_NEAR(static_cast<double>(frames.size()), 9600.0, 100.0) << c.what;
        // Counts frames with equal sides and a clear level instead of exact values, since mixing
        // and resampling change the numbers.
        std::size_t centred = 0;
        for (const auto& [left, right] : frames)
            centred += left == right && left > 1000 ? 1 : 0;
        EXPECT_GT(centred, 9000u) << c.what;
    }
}

TEST(AudioRendererTest, FollowsAFormatChangeCarriedByASample) {
    ToneScript script;
    script.frame = {8000, -8000};
    // Counted from 0: the samples 0 to 4 keep the first format, and the change comes with the
    // sixth.
    script.changeAfter = 4;  // 100 ms of stereo at 48 kHz, then 100 ms of mono at 44.1 kHz
    script.changedType = PcmType(1, 44100);
    script.changedFrame = {4000};
    const auto frames = Sounding(PlayToDisk(script, 0));
    std::size_t stereo = 0;
    std::size_t mono = 0;
    // Stereo at 48 kHz arrives unchanged and can be compared exactly; the mono part is resampled
    // and is known by its equal sides.
    for (const auto& [left, right] : frames) {
        stereo += left == 8000 && right == -8000 ? 1 : 0;
        mono += left == right && left > 1000 ? 1 : 0;
    }
    // 100 ms are 4,800 frames for both parts, as the output stays at 48 kHz whatever the source
    // sends.
    EXPECT_NEAR(static_cast<double>(stereo), 4800.0, 100.0);
    EXPECT_NEAR(static_cast<double>(mono), 4800.0, 100.0);
}

TEST(AudioRendererTest, KeepsTheSoundOnTheStreamTimeLine) {
    // 200 ms of sound; 48 frames a millisecond.
    struct Case {
        const char* what;
        REFERENCE_TIME firstStart;
        REFERENCE_TIME gap;  // after the fifth sample
        double sounding;     // ms of sound written, give or take
        double longestHole;  // ms of silence between the first and the last sound
    };
    // In the last case ten samples of 20 ms start at -100 ms, so the first five end by 0 and 100
    // ms of sound remain. The 150 ms hole is 7,200 frames of silence in the file.
    const std::vector<Case> cases = {
        {"in time", 0, 0, 200, 0},
        {"a hole in the times becomes silence", 0, 150 * kMs, 200, 150},
        // The stream starts at 0: what belongs before it is too late to play.
        {"late sound is cut", -100 * kMs, 0, 100, 0},
    };
    for (const Case& c : cases) {
        ToneScript script;
        script.firstStart = c.firstStart;
        script.gapAfter = 4;
        script.gap = c.gap;
        const auto out = PlayToDisk(script, 0);
        std::size_t sounding = 0;
        std::size_t hole = 0;
        std::size_t longestHole = 0;
        // A hole counts once it is closed by more sound, so silence before the first and after the
        // last sound is left out of longestHole.
        for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
            if (out[i] != 0) {
                ++sounding;
                longestHole = std::max(longestHole, hole);
                hole = 0;
            } else if (sounding != 0) {
                ++hole;
            }
        }
        EXPECT_NEAR(static_cast<double>(sounding) / 48, c.sounding, 35) << c.what;
        EXPECT_NEAR(static_cast<double>(longestHole) / 48, c.longestHole, 25) << c.what;
    }
}

TEST(AudioRendererTest, ClockFollowsTheSoundDeviceRatherThanTheSystem) {
    // The disk driver writes a 1024-frame buffer every 5 ms: the sound plays four times too
    // fast, and the clock, slaved to it, runs ahead of real time.
    DiskFile file;
    SdlAudioDriver driver("disk", file.Path());
    // SDL reads this when it opens the device, so it has to be set before the graph runs.
    setenv("SDL_DISKAUDIODELAY", "5", 1);
    ToneScript script;
    // 1024 frames last about 21 ms at 48 kHz and take 5 ms to write. 5 s of sound therefore last a
    // little over 1 s, enough for the measurement below.
    script.samples = 250;  // 5 s of sound
    script.waitForStop = true;
    AudioGraph graph(script);
    ASSERT_EQ(graph.Connect(), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    const auto began = std::chrono::steady_clock::now();
    const REFERENCE_TIME first = graph.ClockTime();
    Sleep(1000);
    const REFERENCE_TIME advanced = graph.ClockTime() - first;
    const auto real = std::chrono::steady_clock::now() - began;
    // Dividing the nanoseconds by 100 gives the clock's units of 100 ns, and 115 / 100 asks for at
    // least 15 % more than real time. For 1 s that is 11,500,000 units.
    EXPECT_GT(advanced,
              std::chrono::duration_cast<std::chrono::nanoseconds>(real).count() / 100 * 115 / 100);
    EXPECT_EQ(graph.Stop(), S_OK);
    // The environment belongs to the whole process, so later tests would otherwise get the fast
    // device too.
    unsetenv("SDL_DISKAUDIODELAY");
}

TEST(AudioRendererTest, PostsCompleteOnceTheSoundHasPlayed) {
    SdlAudioDriver driver("dummy");
    ToneScript script;
    script.samples = 20;  // 400 ms
    AudioGraph graph(script);
    ASSERT_EQ(graph.Connect(), S_OK);
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(graph.events->WaitFor(EC_COMPLETE, kPatience));
    const auto took = std::chrono::steady_clock::now() - began;
    // The source can deliver its samples long before they have played, so an early event would
    // show that the renderer did not wait for the device. 300 of the 400 ms leave room for its
    // buffering.
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_EQ(graph.source->Pin().delivered.load(), 20);
    // Gives a second event time to appear before the count is checked.
    Sleep(100);
    EXPECT_EQ(graph.events->Count(EC_COMPLETE), 1);
}

TEST(AudioRendererTest, PacesUpstreamAndStopsWhileReceiveBlocks) {
    SdlAudioDriver driver("dummy");
    ToneScript script;
    script.samples = 100;  // 2 s: more than the renderer queues
    script.waitForStop = true;
    AudioGraph graph(script);
    ASSERT_EQ(graph.Connect(), S_OK);
    ASSERT_EQ(graph.Pause(), S_OK);
    // Paused, nothing plays: the queue fills and Receive blocks.
    Sleep(300);
    const int held = graph.source->Pin().delivered.load();
    // 20 to 30 samples of 20 ms mean that the renderer holds about 400 to 600 ms before it blocks
    // the source.
    EXPECT_GE(held, 20);
    EXPECT_LE(held, 30);
    // Stop has to free the source's thread from Receive before it can finish. It runs in a thread
    // of its own so that the test can put a time limit on it.
    auto stopped = std::async(std::launch::async, [&] { return graph.Stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::milliseconds(kPatience)), std::future_status::ready);
    EXPECT_EQ(stopped.get(), S_OK);
    // A stop in the middle of the stream is not its end and must not be reported as one.
    EXPECT_EQ(graph.events->Count(EC_COMPLETE), 0);
}

TEST(AudioRendererTest, PausedIsIntermediateUntilTheFirstSoundArrives) {
    SdlAudioDriver driver("dummy");
    AudioGraph graph({});
    ASSERT_EQ(graph.Connect(), S_OK);
    // The renderer is paused without its source, so no sample can arrive yet.
    ASSERT_EQ(graph.renderer->Pause(), S_OK);
    FILTER_STATE state = State_Stopped;
    // The state already reads as paused; the return value alone tells that the renderer is still
    // waiting for its first sound.
    EXPECT_EQ(graph.renderer->GetState(20, &state), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(state, State_Paused);
    ASSERT_EQ(graph.source->Pause(), S_OK);
    EXPECT_EQ(graph.renderer->GetState(kPatience, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(graph.renderer->GetState(0, nullptr), E_POINTER);
}

TEST(AudioRendererTest, AFlushLetsABlockedReceiveGo) {
    SdlAudioDriver driver("dummy");
    ToneScript script;
    script.samples = 100;
    script.waitForStop = true;
    AudioGraph graph(script);
    ASSERT_EQ(graph.Connect(), S_OK);
    ASSERT_EQ(graph.Pause(), S_OK);
    Sleep(300);
    const int held = graph.source->Pin().delivered.load();
    // Fewer than the 100 samples went through, which shows that the source is held up when the
    // flush begins.
    EXPECT_LT(held, 100);
    IPin* input = graph.renderer->GetPin(0);
    ASSERT_EQ(input->BeginFlush(), S_OK);
    // The blocked sample goes through; the next one is refused while flushing, which ends the
    // source's stream.
    for (int waited = 0; waited < kPatience && graph.source->Pin().lastDeliver.load() == S_OK;
         waited += 10)
        Sleep(10);
    // S_FALSE is the answer to a sample delivered during a flush, and the source takes it as the
    // sign to end its stream.
    EXPECT_EQ(graph.source->Pin().lastDeliver.load(), S_FALSE);
    EXPECT_EQ(input->EndFlush(), S_OK);
    EXPECT_EQ(graph.Stop(), S_OK);
}

TEST(AudioRendererTest, StopsWhileRunningAndPlaysAgain) {
    SdlAudioDriver driver("dummy");
    ToneScript script;
    script.samples = 15;
    AudioGraph graph(script);
    ASSERT_EQ(graph.Connect(), S_OK);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(graph.Run(), S_OK);
        // The last argument is the number of events to wait for. The event of the first round
        // still counts, so the second round waits for two; without that it would return at once.
        ASSERT_TRUE(graph.events->WaitFor(EC_COMPLETE, kPatience, round + 1));
        ASSERT_EQ(graph.Stop(), S_OK);
        EXPECT_EQ(graph.events->Count(EC_COMPLETE), round + 1);
    }
}

TEST(AudioRendererTest, PauseHoldsTheSoundAndRunResumesIt) {
    SdlAudioDriver driver("dummy");
    ToneScript script;
    script.samples = 15;  // 300 ms
    AudioGraph graph(script);
    ASSERT_EQ(graph.Connect(), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    Sleep(60);
    ASSERT_EQ(graph.Pause(), S_OK);
    const REFERENCE_TIME pausedAt = graph.ClockTime();
    // About 240 ms of sound are left at this point. Had the renderer played on, the end would be
    // reported within these 500 ms.
    Sleep(500);
    EXPECT_EQ(graph.events->Count(EC_COMPLETE), 0);
    // The clock runs on while paused.
    const REFERENCE_TIME later = graph.ClockTime();
    // The upper limit is wide so that a busy machine does not fail the test; the lower one shows
    // that the clock did not stand still.
    EXPECT_GE(later - pausedAt, 400 * kMs);
    EXPECT_LE(later - pausedAt, 3000 * kMs);
    ASSERT_EQ(graph.Run(), S_OK);
    EXPECT_TRUE(graph.events->WaitFor(EC_COMPLETE, kPatience));
}

// Reads the clock for `ms`: it never goes back, and it advances at about real time.
void ExpectClockFollowsRealTime(AudioGraph& graph, int ms) {
    const auto began = std::chrono::steady_clock::now();
    const REFERENCE_TIME first = graph.ClockTime();
    REFERENCE_TIME last = first;
    while (std::chrono::steady_clock::now() - began < std::chrono::milliseconds(ms)) {
        const REFERENCE_TIME now = graph.ClockTime();
        // Equal readings are allowed, as two of them may fall into the same moment.
        ASSERT_GE(now, last);
        last = now;
        Sleep(2);
    }
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - began)
                          .count();
    const double advanced = static_cast<double>(last - first) / kMs;
    // For 600 ms of real time the clock may advance by 420 to 830 ms. The range takes in a clock
    // that speeds up or slows down a little to follow the sound.
    EXPECT_GE(advanced, real * 0.7);
    EXPECT_LE(advanced, real * 1.3 + 50);
}

TEST(AudioRendererTest, ClockAdvancesWhetherIdleOrPlaying) {
    SdlAudioDriver driver("dummy");
    ToneScript script;
    script.samples = 50;  // 1 s
    // Keeps the source from ending its stream, so the device goes on with silence after the last
    // sample.
    script.waitForStop = true;
    AudioGraph graph(script);
    ASSERT_EQ(graph.Connect(), S_OK);
    ExpectClockFollowsRealTime(graph, 300);  // stopped
    ASSERT_EQ(graph.Run(), S_OK);
    ExpectClockFollowsRealTime(graph, 600);  // playing
    // This ends about 1.2 s after Run, past the 1 s of sound, so it covers the change from sound
    // to silence.
    ExpectClockFollowsRealTime(graph, 600);  // out of sound, the device plays silence
    ASSERT_EQ(graph.Stop(), S_OK);
    ExpectClockFollowsRealTime(graph, 200);
}

TEST(AudioRendererTest, PlaysOnWithoutASoundDevice) {
    // SDL has no driver of this name, so no device can be opened. Run must still succeed, the
    // clock must still advance and the end of the stream must still be reported.
    SdlAudioDriver driver("no-such-driver");
    ToneScript script;
    script.samples = 15;
    AudioGraph graph(script);
    ASSERT_EQ(graph.Connect(), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    ExpectClockFollowsRealTime(graph, 200);
    EXPECT_TRUE(graph.events->WaitFor(EC_COMPLETE, kPatience));
}

}  // namespace
}  // namespace velvica::player::graph
