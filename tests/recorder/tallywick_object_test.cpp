// The recorder component as the player uses it: exports and class object, the object's
// interface, and how a recording ends (Stop, last Release) with its notification.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/server_exports.h"
#include "platform/debug/debug_output.h"
#include "platform/net/udp_socket.h"
#include "platform/window/message_queue.h"
#include "recorder/tallywick_interface.h"
#include "tests/recorder/recorder_test_support.h"
#include "tests/support/datagram_stream.h"
#include "tests/support/multicast_sender.h"
#include "tests/support/private_network.h"

namespace velvica {
namespace {

using testing::Address;
using testing::ReadFile;

// Checks the recorder as a client of the shared library meets it: some tests call the two exports
// after a dlopen, the others work on an object from testing::CreateRecorder. A recording test sets
// an output file and a multicast source, calls Start, sends datagrams to the same group and port,
// and ends the recording with Stop or by dropping the last reference. Where the file's bytes are
// compared, the reference is dropped before the file is read. Debug text caught by DebugCapture
// shows whether a writer started, and MessageQueue stands for the window that gets the closing
// message.
constexpr const char* kGroup = "239.50.0.1";
// In host byte order, as SetSource takes it; a direct UdpSocket::Bind needs htons. The test with
// an unopened file uses the next port, so its datagrams stay apart from these.
constexpr std::uint16_t kPort = 6100;

// The library's exports, loaded directly.
class TallywickLibrary {
public:
    // RTLD_NOW resolves every symbol at load, so an unresolved one shows here as a null handle and
    // not as a crash in a later call.
    TallywickLibrary() : handle_(::dlopen(VELVICA_TALLYWICK_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
        // After a failed load both pointers stay null, and the tests assert on getClassObject
        // before they call through it.
        if (handle_ != nullptr) {
            getClassObject = reinterpret_cast<com::DllGetClassObjectFn>(
                ::dlsym(handle_, com::kDllGetClassObjectName));
            canUnloadNow = reinterpret_cast<com::DllCanUnloadNowFn>(
                ::dlsym(handle_, com::kDllCanUnloadNowName));
        }
    }
    // Code of the library must not run after this, so objects made by it have to be gone first.
    // Tests declare the library before their ComPtrs, which are then destroyed before it.
    ~TallywickLibrary() {
        if (handle_ != nullptr)
            ::dlclose(handle_);
    }
    // A copy would close the same handle a second time.
    TallywickLibrary(const TallywickLibrary&) = delete;
    TallywickLibrary& operator=(const TallywickLibrary&) = delete;

    com::DllGetClassObjectFn getClassObject = nullptr;
    com::DllCanUnloadNowFn canUnloadNow = nullptr;

private:
    void* handle_;
};

// Three refusals, each with its own code: an unknown class, a null out pointer, and an interface
// that the class object does not have.
TEST(TallywickServerTest, ServesOnlyTheRecorderClass) {
    TallywickLibrary library;
    ASSERT_NE(library.getClassObject, nullptr);
    ASSERT_NE(library.canUnloadNow, nullptr);
    // Not null to begin with, so the null found after the refused call must have been written by
    // the export.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(library.getClassObject(LIBID_Tallywick, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(library.getClassObject(CLSID_Tallywick, IID_IClassFactory, nullptr), E_POINTER);
    // The class is served, but what comes back is its factory, which is not itself a recorder.
    EXPECT_EQ(library.getClassObject(CLSID_Tallywick, IID_ITallywick, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}

// Follows canUnloadNow through the life of one recorder: S_OK before it, S_FALSE while it lives,
// S_OK again after its last release.
TEST(TallywickServerTest, FactoryCreatesRecordersAndTheLibraryStaysWhileOneLives) {
    TallywickLibrary library;
    ASSERT_NE(library.getClassObject, nullptr);
    EXPECT_EQ(library.canUnloadNow(), S_OK);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(library.getClassObject(CLSID_Tallywick, IID_IClassFactory, factory.PutVoid()), S_OK);
    EXPECT_EQ(factory->LockServer(true), E_NOTIMPL);

    // Aggregation is refused for a non-null outer object, and the factory's own IUnknown is at
    // hand to serve as one.
    ComPtr<IUnknown> outer;
    ASSERT_EQ(factory->QueryInterface(IID_IUnknown, outer.PutVoid()), S_OK);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_ITallywick, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    // This is a second reference to the factory. It has to go too, or the factory would outlive
    // the reset below and the S_FALSE could be due to it instead of the recorder.
    outer = nullptr;

    ComPtr<ITallywick> recorder;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITallywick, recorder.PutVoid()), S_OK);
    factory = nullptr;
    EXPECT_EQ(library.canUnloadNow(), S_FALSE);

    ComPtr<IUnknown> unknown;
    EXPECT_EQ(recorder.As(&unknown), S_OK);
    ComPtr<IClassFactory> notThere;
    EXPECT_EQ(recorder.As(&notThere), E_NOINTERFACE);
    EXPECT_FALSE(notThere);
    // Both references to the recorder must be dropped before the library may report that it can be
    // unloaded.
    unknown = nullptr;
    recorder = nullptr;
    EXPECT_EQ(library.canUnloadNow(), S_OK);
}

// Neither SetSource nor SetBufferSizes was called, so there is nothing to receive with. Start
// fails before it writes any debug text.
TEST(TallywickObjectTest, StartWithoutSourceFails) {
    ComPtr<ITallywick> recorder = testing::CreateRecorder();
    ASSERT_TRUE(recorder);
    DebugCapture capture;
    EXPECT_EQ(recorder->Start(), E_FAIL);
    EXPECT_TRUE(capture.Texts().empty());
}

TEST(TallywickObjectTest, NullArgumentsAreRefused) {
    ComPtr<ITallywick> recorder = testing::CreateRecorder();
    ASSERT_TRUE(recorder);
    EXPECT_EQ(recorder->GetByteRate(nullptr), E_POINTER);
    EXPECT_EQ(recorder->SetOutputFile(nullptr), E_POINTER);
    // Starts at -1 so that the 0 must come from the call: a recorder that has not recorded answers
    // S_OK with a rate of 0.
    std::int32_t rate = -1;
    EXPECT_EQ(recorder->GetByteRate(&rate), S_OK);
    EXPECT_EQ(rate, 0);
}

TEST(TallywickObjectTest, OutputFileCreatesItsFolder) {
    testing::TempDir folder;
    {
        // The inner blocks release each recorder before the next one opens a file in the same
        // folder.
        ComPtr<ITallywick> recorder = testing::CreateRecorder();
        ASSERT_TRUE(recorder);
        EXPECT_EQ(recorder->SetOutputFile((folder / "new/first.ts.mpg").c_str()), S_OK);
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / "new/first.ts.mpg"));
        // One file per object: a second one is not opened.
        EXPECT_EQ(recorder->SetOutputFile((folder / "new/second.ts.mpg").c_str()), S_OK);
        EXPECT_FALSE(std::filesystem::exists(folder / "new/second.ts.mpg"));
    }
    {
        // An existing folder is fine; an existing file is replaced.
        std::ofstream(folder / "new/third.ts.mpg") << "old content";
        // The temporary stream above is closed at the end of its statement, so 11 bytes are on
        // disk by now. The size of 0 then shows that SetOutputFile itself empties the file, before
        // any Start.
        ComPtr<ITallywick> recorder = testing::CreateRecorder();
        EXPECT_EQ(recorder->SetOutputFile((folder / "new/third.ts.mpg").c_str()), S_OK);
        EXPECT_EQ(std::filesystem::file_size(folder / "new/third.ts.mpg"), 0u);
    }
    {
        // Only one level is created; the file then stays unopened and that is not an error.
        ComPtr<ITallywick> recorder = testing::CreateRecorder();
        EXPECT_EQ(recorder->SetOutputFile((folder / "a/b/c.ts.mpg").c_str()), S_OK);
        EXPECT_FALSE(std::filesystem::exists(folder / "a/b"));
    }
}

// Gives each test a recorder with an empty output file and a source on loopback, not yet started.
// A fatal failure in SetUp keeps the test body from running.
class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        recorder_ = testing::CreateRecorder();
        ASSERT_TRUE(recorder_);
        path_ = folder_ / "recording.ts.mpg";
        ASSERT_EQ(recorder_->SetOutputFile(path_.c_str()), S_OK);
        ASSERT_EQ(recorder_->SetSource(Address(kGroup), kPort, Address("127.0.0.1"), -1), S_OK);
    }

    // Sends without pacing. The assertions leave just this helper: after a failed send the test is
    // marked as failed, but the caller goes on.
    void Send(const std::vector<std::vector<std::byte>>& datagrams) {
        testing::MulticastSender sender(kGroup, kPort);
        ASSERT_TRUE(sender.Ready());
        for (const std::vector<std::byte>& datagram : datagrams)
            ASSERT_TRUE(sender.Send(datagram));
    }

    // Members are destroyed from the last to the first, so the folder outlasts the recorder that
    // writes into it. The window goes before the recorder, which is why tests that hand it over
    // drop recorder_ in their body.
    testing::TempDir folder_;
    std::string path_;
    ComPtr<ITallywick> recorder_;
    MessageQueue window_;
};

TEST_F(RecordingTest, StopWritesEveryByteAndNotifiesTheWindow) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    // The call is made for the window; with 0 as the time the recording runs on until Stop.
    ASSERT_EQ(recorder_->SetStopTime(0, &window_), S_OK);
    ASSERT_EQ(recorder_->SetNotifyParam(42), S_OK);
    DebugCapture capture;
    ASSERT_EQ(recorder_->Start(), S_OK);
    EXPECT_TRUE(capture.Contains("Writter thread started.\n"));
    // Two and a half chunks: the half is what a stop used to lose.
    const std::size_t size[] = {1316};
    // 125 * 1316 = 164,500 bytes, which is two chunks of 65,800 and a remainder of 32,900.
    const auto datagrams = testing::MakeDatagrams(125, size);
    // Paced (some 30 ms in all), so that each chunk has a measurable rate.
    testing::MulticastSender sender(kGroup, kPort);
    // 164,500 bytes are 1,316,000 bits, about 26 ms at 50 Mbit/s. Sent in one burst, a chunk could
    // fill in too short a time to give a rate above 0.
    ASSERT_EQ(sender.SendPaced(datagrams, 50e6), datagrams.size());
    ASSERT_EQ(recorder_->Stop(), S_OK);

    const std::optional<PostedMessage> message = window_.Take(5000);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->message, WM_USER);
    EXPECT_EQ(message->wparam, 42u);
    // The message carries the time of the end in seconds since the epoch; 2 s of difference allow
    // for a slow machine.
    EXPECT_NEAR(static_cast<double>(message->lparam), static_cast<double>(std::time(nullptr)), 2);
    std::int32_t rate = 0;
    EXPECT_EQ(recorder_->GetByteRate(&rate), S_OK);
    EXPECT_GT(rate, 0);
    // The release comes before the file is read, and the last check shows that it posts no second
    // message after the one from Stop.
    recorder_ = nullptr;
    EXPECT_EQ(ReadFile(path_), testing::Concatenate(datagrams));
    EXPECT_EQ(window_.Size(), 0u);
}

TEST_F(RecordingTest, LastReleaseEndsTheRecordingWithEveryByte) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    ASSERT_EQ(recorder_->Start(), S_OK);
    // Uneven sizes down to 7 bytes: the file must hold the payloads end to end, with no padding to
    // a fixed datagram size.
    const std::size_t sizes[] = {1316, 100, 7};
    const auto datagrams = testing::MakeDatagrams(70, sizes);
    Send(datagrams);
    // There is no Stop here. The release has to end the recording and write out the rest before it
    // returns, because the next line reads the file.
    recorder_ = nullptr;
    EXPECT_EQ(ReadFile(path_), testing::Concatenate(datagrams));
}

TEST_F(RecordingTest, WithoutAWindowNothingIsPosted) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    ASSERT_EQ(recorder_->SetStopTime(0, &window_), S_OK);
    ASSERT_EQ(recorder_->SetStopTime(0, nullptr), S_OK);  // the window is replaced in any case
    ASSERT_EQ(recorder_->Start(), S_OK);
    ASSERT_EQ(recorder_->Stop(), S_OK);
    // Released before the queue is checked, so that a message posted at the end of the recording
    // would already be there.
    recorder_ = nullptr;
    EXPECT_EQ(window_.Size(), 0u);
}

TEST_F(RecordingTest, SecondStartKeepsTheOneRecording) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    DebugCapture capture;
    ASSERT_EQ(recorder_->Start(), S_OK);
    // The second call answers S_OK but adds no writer, as the count of start texts below confirms.
    ASSERT_EQ(recorder_->Start(), S_OK);
    const std::size_t size[] = {1316};
    // 60 * 1316 = 78,960 bytes: one full chunk of 65,800 and a rest of 13,160, so both ways of
    // writing are covered.
    const auto datagrams = testing::MakeDatagrams(60, size);
    Send(datagrams);
    recorder_ = nullptr;
    EXPECT_EQ(ReadFile(path_), testing::Concatenate(datagrams));
    std::size_t writers = 0;
    for (const std::string& text : capture.Texts())
        writers += text == "Writter thread started.\n" ? 1 : 0;
    EXPECT_EQ(writers, 1u);
}

TEST_F(RecordingTest, BindFailureStartsNoWriter) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    // Holds the port on every interface until the test ends, so the recorder's own bind must fail.
    net::UdpSocket blocker;
    ASSERT_EQ(blocker.Open(), S_OK);
    ASSERT_EQ(blocker.Bind(0, htons(kPort)), S_OK);
    ASSERT_EQ(recorder_->SetStopTime(0, &window_), S_OK);
    DebugCapture capture;
    // 2049 is positive, and SUCCEEDED() takes such a value for success, so the exact number is
    // compared.
    EXPECT_EQ(recorder_->Start(), 2049);
    EXPECT_TRUE(capture.Contains("Binding failed\n"));
    EXPECT_FALSE(capture.Contains("Writter thread started.\n"));
    recorder_ = nullptr;
    // No writer ran, so none ended the recording with a message.
    EXPECT_EQ(window_.Size(), 0u);
}

TEST(TallywickObjectTest, BufferSizesAloneGiveAReceiverThatStarts) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    testing::TempDir folder;
    ComPtr<ITallywick> recorder = testing::CreateRecorder();
    ASSERT_TRUE(recorder);
    ASSERT_EQ(recorder->SetOutputFile((folder / "sizes.ts.mpg").c_str()), S_OK);
    DebugCapture capture;
    // This call creates the receiver that SetSource would otherwise have made, as the constructor
    // text shows. 65,800 is 50 datagrams of 1316 bytes, and 5,264,000 is 80 times that.
    ASSERT_EQ(recorder->SetBufferSizes(65800, 5264000), S_OK);
    EXPECT_TRUE(capture.Contains("Receiver constructor called.\n"));
    // No group, port 0, any interface: set up and running, receiving nothing.
    EXPECT_EQ(recorder->Start(), S_OK);
    EXPECT_TRUE(capture.Contains("Writter thread started.\n"));
    EXPECT_EQ(recorder->Stop(), S_OK);
}

TEST(TallywickObjectTest, UnopenedFileRecordsNothingAndEndsCleanly) {
    VELVICA_REQUIRE_PRIVATE_NETWORK();
    testing::TempDir folder;
    ComPtr<ITallywick> recorder = testing::CreateRecorder();
    ASSERT_TRUE(recorder);
    // Two levels of folders are missing, so no file is opened, yet the call answers S_OK and Start
    // works as usual.
    ASSERT_EQ(recorder->SetOutputFile((folder / "no/such/folder.ts.mpg").c_str()), S_OK);
    ASSERT_EQ(recorder->SetSource(Address(kGroup), kPort + 1, Address("127.0.0.1"), -1), S_OK);
    ASSERT_EQ(recorder->Start(), S_OK);
    testing::MulticastSender sender(kGroup, kPort + 1);
    const std::size_t size[] = {1316};
    // 78,960 bytes are more than one chunk of 65,800, so the writer has a full chunk to deal with
    // although it has no file.
    for (const auto& datagram : testing::MakeDatagrams(60, size))
        ASSERT_TRUE(sender.Send(datagram));
    EXPECT_EQ(recorder->Stop(), S_OK);
    recorder = nullptr;
    EXPECT_FALSE(std::filesystem::exists(folder / "no"));
}

}  // namespace
}  // namespace velvica
