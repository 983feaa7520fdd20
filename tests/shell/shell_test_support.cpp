/*
 * Lets tests drive a PlayerShell without a real window, player or recorder, and keeps what the
 * shell asked for so that it can be checked afterwards. Recorders travel the COM route: a
 * registration puts a factory under CLSID_Tallywick, and the factory builds fakes that append to
 * one log shared by pointer, so entries survive the recorder that wrote them. The registration has
 * to exist before the shell first needs a recorder. The harness fixes the time zone, fills in the
 * channels, and then builds and starts the shell over its own fakes.
 */
#include "tests/shell/shell_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/com/activation.h"
#include "platform/com/com_object.h"
#include "recorder/tallywick_interface.h"

namespace velvica::player::testing {
namespace {

class FakeRecorder final : public ComObject<ITallywick> {
public:
    explicit FakeRecorder(std::shared_ptr<RecorderLog> log) : log_(std::move(log)) {
        ++log_->created;
    }
    // Runs when the last reference goes, so the entry marks the object's real end and not just a
    // Release call.
    ~FakeRecorder() override { log_->calls.emplace_back("Released"); }

    HRESULT Start() override {
        log_->calls.emplace_back("Start");
        return S_OK;
    }
    HRESULT Stop() override {
        log_->calls.emplace_back("Stop");
        return S_OK;
    }
    HRESULT SetSource(std::uint32_t group, std::uint32_t port, std::uint32_t interfaceAddress,
                      std::int32_t interfaceIndex) override {
        log_->calls.push_back("SetSource " + std::to_string(group) + " " + std::to_string(port) +
                              " " + std::to_string(interfaceAddress) + " " +
                              std::to_string(interfaceIndex));
        return S_OK;
    }
    HRESULT SetOutputFile(const char* path) override {
        log_->calls.push_back(std::string("SetOutputFile ") + path);
        return S_OK;
    }
    // Logs the name without the arguments, so a test can tell that the call came but not with
    // which values.
    HRESULT SetStopTime(std::int32_t, MessageTarget*) override {
        log_->calls.emplace_back("SetStopTime");
        return S_OK;
    }
    HRESULT SetNotifyParam(std::int32_t) override {
        log_->calls.emplace_back("SetNotifyParam");
        return S_OK;
    }
    HRESULT SetBufferSizes(std::int32_t, std::int32_t) override {
        log_->calls.emplace_back("SetBufferSizes");
        return S_OK;
    }
    // Writes no log entry, so asking for the rate doesn't disturb tests that compare the exact
    // list of calls.
    HRESULT GetByteRate(std::int32_t* bytesPerSecond) override {
        *bytesPerSecond = 0;
        return S_OK;
    }

private:
    std::shared_ptr<RecorderLog> log_;
};

class FakeRecorderFactory final : public ComObject<IClassFactory> {
public:
    explicit FakeRecorderFactory(std::shared_ptr<RecorderLog> log) : log_(std::move(log)) {}

    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
        // Aggregation isn't supported, so an outer object is refused before anything is created or
        // counted.
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        return CreateComObject<FakeRecorder>(iid, object, log_);
    }
    HRESULT LockServer(bool) override { return S_OK; }

private:
    std::shared_ptr<RecorderLog> log_;
};

}  // namespace

void FakeWindow::SetTimer(std::uint32_t id, std::uint32_t periodMs) {
    // Setting a running id again replaces its period, so there is one entry per id.
    timers[id] = periodMs;
}

void FakeWindow::KillTimer(std::uint32_t id) {
    timers.erase(id);
    // Noted even when the id wasn't running, so tests can see needless kills too.
    killed.push_back(id);
}

void FakeWindow::MoveWindowTo(std::int32_t x, std::int32_t y) {
    moves.push_back({x, y});
    // The size must be taken before the rectangle is overwritten. {100, 50, 824, 650} is 724 x
    // 600, so a move to (10, 20) gives {10, 20, 734, 620}.
    const std::int32_t width = windowRect.right - windowRect.left;
    const std::int32_t height = windowRect.bottom - windowRect.top;
    windowRect = {x, y, x + width, y + height};
}

std::optional<std::uint32_t> FakeWindow::Period(std::uint32_t id) const {
    const auto found = timers.find(id);
    if (found == timers.end()) {
        // An empty result keeps a stopped timer apart from one with period 0.
        return std::nullopt;
    }
    return found->second;
}

FakeRecorderRegistration::FakeRecorderRegistration() {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(CreateComObject<FakeRecorderFactory>(IID_IClassFactory, factory.PutVoid(), log_),
              S_OK);
    EXPECT_EQ(CoRegisterClassObject(CLSID_Tallywick, factory.Get(), &cookie_), S_OK);
}

FakeRecorderRegistration::~FakeRecorderRegistration() {
    // Ends the registration so that the next test's recorders write to that test's own log.
    CoRevokeClassObject(cookie_);
}

std::vector<config::ChannelRecord> MakeChannels(int count,
                                                const std::vector<std::string>& groupOf) {
    std::vector<config::ChannelRecord> channels;
    for (int i = 0; i < count; ++i) {
        config::ChannelRecord record;
        record.index = static_cast<std::int16_t>(i);
        record.number = std::to_string(i + 1);
        record.name = "Channel " + std::to_string(i + 1);
        // `groupOf` may be shorter than `count`; the remaining channels keep the record's default
        // group.
        if (static_cast<std::size_t>(i) < groupOf.size()) {
            record.group = groupOf[static_cast<std::size_t>(i)];
        }
        record.address = "239.0.0." + std::to_string(i + 1);
        record.port = "5000";
        channels.push_back(record);
    }
    return channels;
}

ShellHarness::ShellHarness(std::vector<config::ChannelRecord> channels,
                           std::vector<std::string> groups, config::PlayerSettings settingsIn)
    : settings(std::move(settingsIn)) {
    // The variable has to be set before tzset reads it. It applies to the whole process and stays
    // set after the harness is gone.
    setenv("TZ", "UTC", 1);
    tzset();
    // Filled before the shell exists, so the channels are there from its construction on.
    playback.channels = std::move(channels);
    shell = std::make_unique<PlayerShell>(state, settings, std::move(groups), window, playback,
                                          display);
    // Captures the harness itself, so the harness must stay at its address while the shell lives.
    // The field is read at each call, which lets a test move time by assigning it.
    shell->SetClock([this] { return clock; });
    shell->Start(724, 600);
}

void ShellHarness::ShowTelevision(bool listVisible) {
    state.SetScreen(kScreenTelevision);
    state.SetChannelListVisible(listVisible);
}

std::vector<std::string> ShellHarness::ListNames() {
    const DisplayState d = Display();
    std::vector<std::string> names;
    for (const std::string& line : d.listRowNames) {
        // A line that isn't empty ends in a one-character break, which is cut off. An empty line
        // has none, and size() - 1 would wrap around there.
        names.push_back(line.empty() ? "" : line.substr(0, line.size() - 1));
    }
    return names;
}

}  // namespace velvica::player::testing
