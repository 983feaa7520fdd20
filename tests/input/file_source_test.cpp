// The receiver's file source: chunks hold the file's bytes exactly, one chunk per pacing
// interval at most, a stalled consumer holds the reader back without losing bytes, and every
// file that cannot be read gives no chunk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "filter/input/udp_receiver.h"
#include "platform/debug/debug_output.h"
#include "tests/input/input_test_support.h"

namespace velvica {
namespace {

using Clock = std::chrono::steady_clock;
using testing::TakenChunk;

// Taken from the receiver, so that the sizes around a chunk boundary below follow its threshold.
constexpr std::int32_t kChunk = CUdpReceiver::kChunkThreshold;

class FileSourceTest : public ::testing::Test {
protected:
    // Configures the receiver for `path` and runs Init.
    HRESULT Open(const std::string& path) {
        // Kind and path must be set before Init, which looks at the file: FileSize can be read
        // right after it, before the reader is started.
        receiver_.SetSourceKind(CUdpReceiver::kSourceFile);
        receiver_.SetSourcePath(path);
        return receiver_.Init();
    }

    // Takes chunks as they come until `bytes` bytes arrived or `timeoutMs` passed.
    std::vector<TakenChunk> Collect(std::size_t bytes, int timeoutMs = 10000) {
        // Gives what has arrived when time runs out, so callers check the result themselves. For 0
        // bytes the loop does not run and the result is empty.
        std::vector<TakenChunk> chunks;
        std::size_t total = 0;
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (total < bytes && Clock::now() < end) {
            // The wait is bounded so that the deadline is checked even when no signal comes.
            receiver_.Queue().DataEvent().Wait(50);
            for (TakenChunk& chunk : testing::TakeChunks(receiver_.Queue())) {
                total += chunk.bytes.size();
                chunks.push_back(std::move(chunk));
            }
        }
        return chunks;
    }

    // Members are destroyed in reverse order, so the receiver and its reader go before the
    // directory they read from.
    testing::TempDir dir_;
    CUdpReceiver receiver_;
};

// The name becomes part of the test's name, so it must be unique and made of characters that a
// test name allows.
struct SizeCase {
    const char* name;
    std::size_t size;
};

// GoogleTest finds this through the argument's namespace and shows the name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const SizeCase& value, std::ostream* out) {
    *out << value.name;
}

class FileSizeTest : public FileSourceTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FileSizeTest, ChunksHoldTheFileBytesInOrder) {
    const std::size_t size = GetParam().size;
    const std::string bytes = testing::PatternBytes(size);
    testing::WriteFile(dir_ / "stream.ts", bytes);
    ASSERT_EQ(Open(dir_ / "stream.ts"), S_OK);
    EXPECT_EQ(receiver_.FileSize(), static_cast<std::int64_t>(size));
    ASSERT_EQ(receiver_.StartReceiving(), S_OK);

    std::vector<TakenChunk> chunks = Collect(size);
    // Nothing follows the last chunk.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // For the empty file Collect returns at once, so the pause before this is the time in which an
    // unwanted chunk could appear.
    for (TakenChunk& chunk : testing::TakeChunks(receiver_.Queue()))
        chunks.push_back(std::move(chunk));
    receiver_.StopReceiving();

    // Division rounded up: 0 bytes give no chunk, kChunk + 1 give 2, and 12 * kChunk + 7 give 13,
    // which is more than the ten slots and so needs slots to be used again.
    EXPECT_EQ(chunks.size(), (size + kChunk - 1) / kChunk);
    // The last chunk may be short and is left out. Writing i + 1 on the left keeps the empty case
    // right, where size() - 1 would wrap around to a huge number.
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i)
        EXPECT_EQ(chunks[i].bytes.size(), static_cast<std::size_t>(kChunk)) << "chunk " << i;
    // Comparing inside EXPECT_TRUE keeps the whole stream out of the failure message.
    EXPECT_TRUE(testing::Joined(chunks) == bytes);
    EXPECT_EQ(receiver_.DroppedBytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileSizeTest,
                         ::testing::Values(SizeCase{"Empty", 0}, SizeCase{"OneByte", 1},
                                           SizeCase{"OneByteShortOfAChunk", kChunk - 1},
                                           SizeCase{"OneChunk", kChunk},
                                           SizeCase{"OneByteOverAChunk", kChunk + 1},
                                           // Not a multiple of 188 anywhere: passed on as it is.
                                           SizeCase{"ThreeChunksAndARest", 3 * kChunk + 1000},
                                           SizeCase{"TwelveChunks", 12 * kChunk + 7}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FileSourceTest, ReadsAtMostOneChunkPerTenMilliseconds) {
    constexpr int kChunks = 30;
    testing::WriteFile(dir_ / "paced.ts", testing::PatternBytes(kChunks * kChunk));
    ASSERT_EQ(Open(dir_ / "paced.ts"), S_OK);
    // The clock starts before the reader, so the first interval counts as well. The bound below is
    // 30 * 10 - 5 = 295 ms.
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(receiver_.StartReceiving(), S_OK);
    const std::vector<TakenChunk> chunks = Collect(kChunks * kChunk);
    const auto elapsed = Clock::now() - start;
    receiver_.StopReceiving();
    ASSERT_EQ(chunks.size(), static_cast<std::size_t>(kChunks));
    // Only the lower bound is certain: 30 intervals of 10 ms (a loaded machine is slower).
    EXPECT_GE(elapsed, std::chrono::milliseconds(kChunks * 10 - 5));
}

TEST_F(FileSourceTest, AStalledConsumerHoldsTheReaderBackWithoutLosingBytes) {
    // Fourteen full chunks and a rest of 500 bytes make 15 chunks, five more than there are slots.
    const std::string bytes = testing::PatternBytes(14 * kChunk + 500);
    testing::WriteFile(dir_ / "stalled.ts", bytes);
    ASSERT_EQ(Open(dir_ / "stalled.ts"), S_OK);
    ASSERT_EQ(receiver_.StartReceiving(), S_OK);

    ASSERT_TRUE(testing::WaitForQueued(receiver_.Queue(), 10));
    // This is about ten pacing intervals, time enough for a reader that did not wait to go on past
    // the tenth chunk.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(receiver_.Queue().Count(), 10);  // all slots busy: the reader waits
    EXPECT_EQ(receiver_.Queue().FirstFree(), -1);

    std::vector<TakenChunk> chunks = testing::TakeChunks(receiver_.Queue());
    // The ten chunks taken first are full ones, so 4 * kChunk + 500 bytes are still to come.
    for (TakenChunk& chunk : Collect(bytes.size() - 10 * kChunk))
        chunks.push_back(std::move(chunk));
    receiver_.StopReceiving();
    EXPECT_EQ(chunks.size(), 15u);
    EXPECT_TRUE(testing::Joined(chunks) == bytes);
    // Held back means that the bytes stay in the file until a slot is free; nothing is counted as
    // dropped.
    EXPECT_EQ(receiver_.DroppedBytes(), 0u);
}

TEST_F(FileSourceTest, AFileThatCannotBeReadGivesNoChunk) {
    // The last path is built with an explicit length to keep its zero byte. Read as a C string it
    // would end there and name the folder instead.
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing", dir_ / "missing.ts"},
        {"folder", dir_.Path()},
        {"empty path", ""},
        {"path with a zero byte", dir_.Path() + std::string("/\0x", 3)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CUdpReceiver receiver;
        receiver.SetSourceKind(CUdpReceiver::kSourceFile);
        receiver.SetSourcePath(test.path);
        // An unreadable file is no error for Init or StartReceiving. It shows in the size of -1,
        // whereas an empty file has size 0.
        EXPECT_EQ(receiver.Init(), S_OK);
        EXPECT_EQ(receiver.FileSize(), -1);
        EXPECT_EQ(receiver.StartReceiving(), S_OK);
        // About three pacing intervals, in which a readable file would have given its first chunk.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(receiver.Queue().Count(), 0);
        receiver.StopReceiving();
    }
}

TEST_F(FileSourceTest, AnyKindButUdpReadsTheFile) {
    testing::WriteFile(dir_ / "kind.ts", testing::PatternBytes(100));
    receiver_.SetSourceKind(7);
    receiver_.SetSourcePath(dir_ / "kind.ts");
    ASSERT_EQ(receiver_.Init(), S_OK);
    // The size of 100 shows that kind 7 led to the file.
    EXPECT_EQ(receiver_.FileSize(), 100);
    EXPECT_EQ(receiver_.LocalPort(), 0);  // no socket
}

TEST_F(FileSourceTest, SizeOfAFileLargerThanTwoGibibytes) {
    const std::string path = dir_ / "large.ts";
    // The 1 is widened before the shift, because 2^31 does not fit in a signed 32-bit integer. For
    // the same reason a size kept in 32 bits would come out wrong here.
    const std::int64_t size = (std::int64_t{1} << 31) + 3 * kChunk + 11;
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::ftruncate(file, size), 0);  // sparse
    ::close(file);
    ASSERT_EQ(Open(path), S_OK);
    EXPECT_EQ(receiver_.FileSize(), size);
    ASSERT_EQ(receiver_.StartReceiving(), S_OK);
    // One chunk shows that a file of this size can be read; the stop then comes in the middle of
    // the file.
    ASSERT_TRUE(testing::WaitForQueued(receiver_.Queue(), 1));
    receiver_.StopReceiving();
}

TEST_F(FileSourceTest, StopEndsTheReaderPromptlyAndClosesTheFile) {
    // Counted before the receivers exist and again after both rounds, so a file left open by
    // either would show.
    const int before = testing::OpenDescriptors();
    // Forty chunks take about 400 ms at the reader's pace, so it is still at work when the stop
    // comes after 3 or 10 of them.
    testing::WriteFile(dir_ / "long.ts", testing::PatternBytes(40 * kChunk));
    for (const bool stalled : {false, true}) {
        SCOPED_TRACE(stalled ? "consumer stalled" : "consumer keeping up");
        CUdpReceiver receiver;
        receiver.SetSourceKind(CUdpReceiver::kSourceFile);
        receiver.SetSourcePath(dir_ / "long.ts");
        ASSERT_EQ(receiver.Init(), S_OK);
        ASSERT_EQ(receiver.StartReceiving(), S_OK);
        // Ten queued chunks fill the slots, so the stop meets a reader waiting for a free one. In
        // the other round three are queued and then taken, so it meets a reader that can go on.
        ASSERT_TRUE(testing::WaitForQueued(receiver.Queue(), stalled ? 10 : 3));
        if (!stalled)
            testing::TakeChunks(receiver.Queue());
        const Clock::time_point start = Clock::now();
        receiver.StopReceiving();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(receiver.StartReceiving(), E_FAIL);  // no restart
        receiver.StopReceiving();                      // a second stop is harmless
    }
    EXPECT_EQ(testing::OpenDescriptors(), before);
}

TEST_F(FileSourceTest, DestructionWithoutStopEndsTheReader) {
    testing::WriteFile(dir_ / "running.ts", testing::PatternBytes(40 * kChunk));
    // Taken outside the block, so that the time measured includes the receiver's destructor at its
    // end.
    const Clock::time_point start = Clock::now();
    {
        CUdpReceiver receiver;
        receiver.SetSourceKind(CUdpReceiver::kSourceFile);
        receiver.SetSourcePath(dir_ / "running.ts");
        ASSERT_EQ(receiver.Init(), S_OK);
        ASSERT_EQ(receiver.StartReceiving(), S_OK);
        // Two queued chunks prove that the reader is running when the destructor is reached.
        ASSERT_TRUE(testing::WaitForQueued(receiver.Queue(), 2));
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST_F(FileSourceTest, StartAndStopWriteTheirSteps) {
    testing::WriteFile(dir_ / "steps.ts", testing::PatternBytes(10));
    ASSERT_EQ(Open(dir_ / "steps.ts"), S_OK);
    // Created after Open, so that output from Init is not part of the texts. The comparison is
    // exact: an extra text from starting or stopping would fail it.
    DebugCapture capture;
    ASSERT_EQ(receiver_.StartReceiving(), S_OK);
    receiver_.StopReceiving();
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"Receiving..", "Thread started.\n"}));
}

}  // namespace
}  // namespace velvica
