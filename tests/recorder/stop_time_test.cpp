// The stop time: a recording set to end 10 seconds ahead ends by itself after about 10 to
// 11 seconds and posts WM_USER with the notify value, also while no datagram arrives (the
// writer looks at the clock every second). In the same run: a recorder given 0 seconds has
// no stop time and goes on until stopped, and one without a window ends without a message.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/debug/debug_output.h"
#include "platform/sync/sleep.h"
#include "platform/window/message_queue.h"
#include "tests/recorder/recorder_test_support.h"
#include "tests/support/private_network.h"

namespace velvica {
namespace {

using testing::Address;

std::size_t CountTexts(const DebugCapture& capture, const std::string& text) {
    std::size_t count = 0;
    for (const std::string& written : capture.Texts())
        count += written == text ? 1 : 0;
    return count;
}

TEST(StopTimeTest, TenSecondsAheadEndsTheRecordingAndNotifies) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    testing::TempDir folder;
    DebugCapture capture;
    MessageQueue timedWindow;
    MessageQueue untimedWindow;

    auto create = [&](const char* name, std::uint16_t port) {
        ComPtr<ITallywick> recorder = testing::CreateRecorder();
        EXPECT_TRUE(recorder);
        if (recorder) {
            recorder->SetOutputFile((folder / name).c_str());
            recorder->SetSource(Address("239.70.0.1"), port, Address("127.0.0.1"), -1);
        }
        return recorder;
    };
    ComPtr<ITallywick> timed = create("timed.ts.mpg", 6300);
    ComPtr<ITallywick> untimed = create("untimed.ts.mpg", 6301);
    ComPtr<ITallywick> silent = create("silent.ts.mpg", 6302);
    ASSERT_TRUE(timed && untimed && silent);
    ASSERT_EQ(timed->SetNotifyParam(7), S_OK);
    ASSERT_EQ(untimed->SetNotifyParam(8), S_OK);

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(timed->SetStopTime(10, &timedWindow), S_OK);
    ASSERT_EQ(untimed->SetStopTime(0, &untimedWindow), S_OK);
    ASSERT_EQ(silent->SetStopTime(10, nullptr), S_OK);
    ASSERT_EQ(timed->Start(), S_OK);
    ASSERT_EQ(untimed->Start(), S_OK);
    ASSERT_EQ(silent->Start(), S_OK);

    const std::optional<PostedMessage> message = timedWindow.Take(14000);
    const double seconds = testing::SecondsSince(start);
    std::printf("[stop time] 10 s stop time: the recording ended after %.2f s\n", seconds);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->message, WM_USER);
    EXPECT_EQ(message->wparam, 7u);
    EXPECT_NEAR(static_cast<double>(message->lparam), static_cast<double>(std::time(nullptr)), 2);
    EXPECT_GE(seconds, 9.0);
    EXPECT_LE(seconds, 11.5);

    // The recorder without a window ends too (its receiver stops), silently.
    for (int i = 0; i < 30 && CountTexts(capture, "Stopped receiving:") < 2; ++i)
        Sleep(100);
    EXPECT_EQ(CountTexts(capture, "Stopped receiving:"), 2u);
    EXPECT_EQ(timedWindow.Size(), 0u);

    // 0 seconds set no stop time: still recording until stopped.
    EXPECT_EQ(untimedWindow.Size(), 0u);
    ASSERT_EQ(untimed->Stop(), S_OK);
    const std::optional<PostedMessage> stopped = untimedWindow.Take(5000);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->wparam, 8u);
}

}  // namespace
}  // namespace velvica
