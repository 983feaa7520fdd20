// The sleep watcher against a stand-in for systemd-logind on a private D-Bus daemon: the delay
// lock is taken at start, PrepareForSleep(true) posts the suspend message and the lock goes
// back once the suspend was handled, PrepareForSleep(false) posts the resume message and a new
// lock is taken; the same signal from anyone else is ignored; without a bus nothing happens.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/message_queue.h"
#include "player/shell/sleep_watcher.h"
#include "player/shell/window_messages.h"

namespace velvica::player {
namespace {

// Runs SleepWatcher against a real dbus-daemon on which FakeLogind plays the login service from
// its own thread. Signals go from the test through FakeLogind and the bus to the watcher, which
// posts to a MessageQueue that the test reads; locks go the other way, as pipe ends handed out by
// Inhibit. The bus must be up before FakeLogind connects, and FakeLogind must own its name before
// a watcher starts. Since several threads and processes take part, the tests wait for results, and
// this is the longest they wait for one, in milliseconds.
constexpr std::uint32_t kWaitMs = 5000;

std::optional<std::string> FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // "/usr/bin:/bin" gives "/usr/bin" from 0 to 8 and then "/bin" from 9. A colon at the end
    // makes start equal to the size, which substr still allows; the empty entry is then passed
    // over.
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// A private message bus in a temporary folder, stopped when the object goes.
class PrivateBus {
public:
    // Starts the daemon as a child process and returns once it has printed its address, by which
    // time clients can connect. Process id and counter keep the folder names of parallel runs and
    // of several buses in one run apart.
    explicit PrivateBus(const std::string& daemon) {
        folder_ = std::filesystem::temp_directory_path() /
                  ("velvica-bus-" + std::to_string(::getpid()) + "-" + std::to_string(++count_));
        std::filesystem::create_directories(folder_);
        int out[2];
        // O_CLOEXEC closes both pipe ends when the daemon is executed; the copy that dup2 puts on
        // descriptor 1 does not inherit the flag and stays open for the address.
        if (::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        const std::string listen = "--address=unix:path=" + (folder_ / "bus").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::execl(daemon.c_str(), daemon.c_str(), "--session", "--nofork", "--nopidfile",
                    listen.c_str(), "--print-address=1", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c = 0;
        // Reads up to the newline, or to the end of the pipe if the child exits first, as it does
        // with 127 when the daemon cannot be executed. The line is then empty and the constructor
        // throws.
        while (::read(out[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        ::close(out[0]);
        if (line.empty()) {
            throw std::runtime_error("dbus-daemon did not start");
        }
        address_ = line;
    }
    ~PrivateBus() {
        // The check matters because kill with -1 would signal every process the user may reach.
        // Waiting for the child reaps it and makes sure it is gone before its folder is removed.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        // The overload with an error code does not throw on a failed removal, which a destructor
        // must not do.
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& Address() const { return address_; }

private:
    static inline int count_ = 0;
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    std::string address_;
};

// Opens a connection of its own to the bus at `address`; the caller owns it and has to release it.
// The steps stop at the first failure, and sd_bus_unref accepts the null left when sd_bus_new
// itself failed.
sd_bus* Connect(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        throw std::runtime_error("cannot connect to " + address);
    }
    return bus;
}

// Serves org.freedesktop.login1's Inhibit and sends PrepareForSleep, on a thread of its own.
// Each lock handed out is a pipe whose read end stays here: the lock is released when the
// read end sees the other end closed.
class FakeLogind {
public:
    // What one Inhibit call asked for, with the read end of the pipe it was given. FakeLogind owns
    // that descriptor and closes it in its destructor; copies of this struct merely carry its
    // number.
    struct Inhibition {
        std::string what, who, why, mode;
        int readEnd = -1;
    };

    explicit FakeLogind(const std::string& address) : bus_(Connect(address)) {
        // Static because sd-bus keeps a pointer to the table rather than a copy.
        static const sd_bus_vtable kVtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Inhibit", "ssss", "h", &FakeLogind::OnInhibit,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
            SD_BUS_VTABLE_END,
        };
        if (sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", kVtable, this) < 0 ||
            sd_bus_request_name(bus_, "org.freedesktop.login1", 0) < 0) {
            throw std::runtime_error("cannot serve org.freedesktop.login1");
        }
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Started last: object and name are in place by then, and from here on this thread alone
        // uses bus_ until it is joined, as an sd-bus connection must not be used by two threads at
        // once.
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeLogind() {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        // Wakes Serve out of poll so that it sees stop_ now and not after its timeout. Once it is
        // joined, the bus and the list can be used without the lock.
        Wake();
        thread_.join();
        sd_bus_flush_close_unref(bus_);
        ::close(wake_);
        for (const Inhibition& inhibition : inhibitions_) {
            ::close(inhibition.readEnd);
        }
    }

    // Just queues the value and wakes the serving thread, which does the sending; the signal may
    // not be out yet when this returns.
    void SendPrepareForSleep(bool sleeping) {
        {
            std::lock_guard guard(lock_);
            signals_.push_back(sleeping);
        }
        Wake();
    }

    // Waits until `count` locks were handed out.
    bool WaitForInhibitions(std::size_t count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(kWaitMs),
                                 [&] { return inhibitions_.size() >= count; });
    }
    // Returns a copy taken under the lock, since a new lock request may move the vector's elements
    // at the same time. An index not handed out yet throws, so call WaitForInhibitions first.
    Inhibition At(std::size_t index) {
        std::lock_guard guard(lock_);
        return inhibitions_.at(index);
    }

private:
    // Called by sd_bus_process on the serving thread. A negative result makes sd-bus answer the
    // caller with an error.
    static int OnInhibit(sd_bus_message* message, void* self, sd_bus_error*) {
        auto& fake = *static_cast<FakeLogind*>(self);
        const char* what = nullptr;
        const char* who = nullptr;
        const char* why = nullptr;
        const char* mode = nullptr;
        int result = sd_bus_message_read(message, "ssss", &what, &who, &why, &mode);
        if (result < 0) {
            return result;
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return -errno;
        }
        // The caller gets the write end. This process must not keep its own, or the read end would
        // never report a hangup when the watcher lets go.
        result = sd_bus_reply_method_return(message, "h", ends[1]);
        ::close(ends[1]);  // the reply carried a copy
        {
            std::lock_guard guard(fake.lock_);
            // The strings belong to the message, so they are copied into the record before the
            // handler returns.
            fake.inhibitions_.push_back(Inhibition{what, who, why, mode, ends[0]});
        }
        fake.changed_.notify_all();
        return result;
    }

    void Wake() {
        const std::uint64_t one = 1;
        // The eventfd adds up wakes that come before the next read into a single one. The write
        // could fail only with the counter full, and then poll returns anyway.
        [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
    }

    void Serve() {
        for (;;) {
            std::vector<bool> signals;
            {
                std::lock_guard guard(lock_);
                if (stop_) {
                    return;
                }
                // Takes the whole list under the lock and sends it after letting go, so callers
                // are not held up by the bus.
                signals.swap(signals_);
            }
            for (bool sleeping : signals) {
                sd_bus_emit_signal(bus_, "/org/freedesktop/login1",
                                   "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                                   static_cast<int>(sleeping));
            }
            // Runs until nothing is left, because messages sd-bus has already read into memory
            // would not make poll return.
            while (sd_bus_process(bus_, nullptr) > 0) {
            }
            pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                             {wake_, POLLIN, 0}};
            ::poll(fds, 2, 1000);
            std::uint64_t value = 0;
            // Sets the counter back to 0, or the next poll would return at once. Being
            // non-blocking, it does no harm when the bus caused the wake. No request is lost: it
            // was queued before its wake was written, and the loop looks at the queue again after
            // this read.
            [[maybe_unused]] const ssize_t read = ::read(wake_, &value, sizeof value);
        }
    }

    sd_bus* bus_;
    int wake_ = -1;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::vector<bool> signals_;
    std::vector<Inhibition> inhibitions_;
};

// True once the lock behind `readEnd` was let go (the holder closed its end).
bool Released(int readEnd, int timeoutMs) {
    // Nothing is ever written to these pipes, so the event to look for is POLLHUP, which poll
    // reports without being asked. A timeout of 0 just looks at the present state.
    pollfd fd{readEnd, POLLIN, 0};
    return ::poll(&fd, 1, timeoutMs) == 1 && (fd.revents & POLLHUP) != 0;
}

// Tests the condition at least once and then about every 5 ms until it holds or kWaitMs has
// passed. For states that change on another thread and give no notice.
bool Eventually(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class SleepWatcherTest : public testing::Test {
protected:
    void SetUp() override {
        const std::optional<std::string> daemon = FindOnPath("dbus-daemon");
        if (!daemon) {
            GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
        }
        bus_.emplace(*daemon);
        logind_.emplace(bus_->Address());
    }

    std::optional<PrivateBus> bus_;
    // Declared after bus_ and so destroyed before it: FakeLogind closes its connection while the
    // daemon still runs.
    std::optional<FakeLogind> logind_;
    MessageQueue window_;
};

TEST_F(SleepWatcherTest, SuspendAndResumeWithTheDelayLock) {
    // Optional so that the test can destroy the watcher midway and see its lock released.
    std::optional<SleepWatcher> watcher;
    watcher.emplace(window_, bus_->Address());
    ASSERT_TRUE(watcher->Watching());

    ASSERT_TRUE(logind_->WaitForInhibitions(1));
    const FakeLogind::Inhibition first = logind_->At(0);
    EXPECT_EQ(first.what, "sleep");
    EXPECT_EQ(first.who, "Velvica");
    EXPECT_EQ(first.mode, "delay");
    // FakeLogind records the lock when it answers, which may be before the watcher has received
    // the descriptor, so this has to be waited for.
    EXPECT_TRUE(Eventually([&] { return watcher->HoldsDelayLock(); }));

    logind_->SendPrepareForSleep(true);
    EXPECT_EQ(window_.Take(kWaitMs), (PostedMessage{WM_POWERBROADCAST, PBT_APMSUSPEND, 0}));
    // Held until the player has stopped what it was doing.
    EXPECT_FALSE(Released(first.readEnd, 0));
    watcher->SuspendDone();
    EXPECT_TRUE(Released(first.readEnd, kWaitMs));
    EXPECT_FALSE(watcher->HoldsDelayLock());

    logind_->SendPrepareForSleep(false);
    EXPECT_EQ(window_.Take(kWaitMs), (PostedMessage{WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0}));
    ASSERT_TRUE(logind_->WaitForInhibitions(2));
    EXPECT_TRUE(Eventually([&] { return watcher->HoldsDelayLock(); }));

    // Gone with the watcher.
    const int second = logind_->At(1).readEnd;
    watcher.reset();
    EXPECT_TRUE(Released(second, kWaitMs));
    EXPECT_EQ(window_.Size(), 0u);
}

TEST_F(SleepWatcherTest, TheSignalFromAnyoneElseIsIgnored) {
    SleepWatcher watcher(window_, bus_->Address());
    // The lock request shows that the watcher has reached the service before any signal is sent.
    ASSERT_TRUE(logind_->WaitForInhibitions(1));

    // A second connection has its own unique name and does not own org.freedesktop.login1,
    // although path, interface and signal name match the real ones.
    sd_bus* other = Connect(bus_->Address());
    ASSERT_GE(sd_bus_emit_signal(other, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                 "PrepareForSleep", "b", 1),
              0);
    // Emitting may only queue the signal; the flush sends it before the genuine one is asked for.
    sd_bus_flush(other);
    // The genuine signal, sent after the forged one, is the first to arrive.
    logind_->SendPrepareForSleep(false);
    // The two signals carry different values, so a forged one let through would show up here as
    // PBT_APMSUSPEND.
    EXPECT_EQ(window_.Take(kWaitMs), (PostedMessage{WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0}));
    sd_bus_flush_close_unref(other);
}

// Needs no daemon and so stands outside the fixture. Even with no connection, SuspendDone may be
// called and must post nothing.
TEST(SleepWatcherWithoutBus, DoesNothing) {
    MessageQueue window;
    SleepWatcher watcher(window, "unix:path=/nonexistent/velvica-test-bus");
    EXPECT_FALSE(watcher.Watching());
    EXPECT_FALSE(watcher.HoldsDelayLock());
    watcher.SuspendDone();
    EXPECT_EQ(window.Size(), 0u);
}

}  // namespace
}  // namespace velvica::player
