// Debug output: captures, standard error under VELVICA_DEBUG, and silence otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/debug/debug_output.h"
#include "tests/platform/test_support.h"

namespace velvica {
namespace {

// Sends texts through OutputDebugStringA and checks where they arrive: in the DebugCapture objects
// alive at that moment, and on standard error while VELVICA_DEBUG is set. Texts pass through
// unformatted, so a %d stays as it is. A capture also receives what other threads write, and it
// stops collecting when its scope ends.
TEST(DebugOutputTest, CaptureKeepsTextsExactlyAndInOrder) {
    DebugCapture capture;
    OutputDebugStringA("Ip addres: %d - UINT network order\n");
    OutputDebugStringA("Receiver started...\n");
    OutputDebugStringA("");
    OutputDebugStringA(nullptr);
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"Ip addres: %d - UINT network order\n",
                                                         "Receiver started...\n", ""}));
    EXPECT_EQ(capture.Joined(), "Ip addres: %d - UINT network order\nReceiver started...\n");
    EXPECT_TRUE(capture.Contains("started..."));
    capture.Clear();
    EXPECT_TRUE(capture.Texts().empty());
}

TEST(DebugOutputTest, NestedCapturesBothCollectAndEndWithTheirScope) {
    DebugCapture outer;
    OutputDebugStringA("one\n");
    {
        DebugCapture inner;
        OutputDebugStringA("two\n");
        EXPECT_EQ(inner.Joined(), "two\n");
    }
    OutputDebugStringA("three\n");
    EXPECT_EQ(outer.Joined(), "one\ntwo\nthree\n");
}

TEST(DebugOutputTest, CaptureIsThreadSafe) {
    DebugCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            const std::string text = "thread " + std::to_string(t) + " says hello\n";
            for (int i = 0; i < 500; ++i)
                OutputDebugStringA(text.c_str());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const std::vector<std::string> texts = capture.Texts();
    ASSERT_EQ(texts.size(), 2000u);
    for (const std::string& text : texts) {
        // Lines of different threads may come in any order, but a text must not be torn or mixed
        // with another.
        EXPECT_TRUE(text.starts_with("thread ") && text.ends_with(" says hello\n")) << text;
    }
}

// Standard error redirected into a file for the scope.
class StandardErrorFile {
public:
    // The copy of descriptor 2 has to be taken before dup2 replaces it, or the real standard error
    // could not be restored.
    explicit StandardErrorFile(const std::string& path)
        : saved_(::dup(STDERR_FILENO)), file_(::open(path.c_str(), O_WRONLY | O_CREAT, 0600)) {
        ::dup2(file_, STDERR_FILENO);
    }
    // Restores descriptor 2 first; after that both extra descriptors can be closed, as 2 is a
    // duplicate of its own.
    ~StandardErrorFile() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        ::close(file_);
    }

private:
    int saved_;
    int file_;
};

TEST(DebugOutputTest, StandardErrorOnlyWhenVelvicaDebugIsSet) {
    const velvica::testing::TempDir dir;
    {
        // One process sees the variable first unset and then set, so its value must not be
        // remembered from the first call.
        const velvica::testing::ScopedEnv off("VELVICA_DEBUG", std::nullopt);
        const StandardErrorFile redirect(dir / "silent");
        OutputDebugStringA("not shown\n");
    }
    EXPECT_EQ(velvica::testing::ReadFile(dir / "silent"), "");
    {
        const velvica::testing::ScopedEnv on("VELVICA_DEBUG", "1");
        const StandardErrorFile redirect(dir / "shown");
        // The capture does not divert the text: it reaches both the capture and the file.
        DebugCapture capture;
        OutputDebugStringA("Writter thread started.\n");
        OutputDebugStringA("Port: %d \n");
        EXPECT_EQ(capture.Joined(), "Writter thread started.\nPort: %d \n");
    }
    EXPECT_EQ(velvica::testing::ReadFile(dir / "shown"), "Writter thread started.\nPort: %d \n");
}

}  // namespace
}  // namespace velvica
