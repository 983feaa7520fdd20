// systemd-logind's PrepareForSleep signal as WM_POWERBROADCAST, with a delay inhibitor lock.

#include "player/shell/sleep_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

#include "platform/debug/debug_output.h"
#include "player/shell/window_messages.h"

namespace velvica::player {
namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";

void Debug(const std::string& text) {
    OutputDebugStringA(("Velvica sleep watcher: " + text + "\n").c_str());
}

// sd-bus reports failures as negative errno values, hence the sign change. The returned pointer is
// used, not the buffer, because this strerror_r may answer with a fixed string and leave the
// buffer untouched.
std::string ErrorText(int result) {
    char buffer[128];
    return strerror_r(-result, buffer, sizeof buffer);
}

// Milliseconds until the absolute CLOCK_MONOTONIC time `usec`, for poll; -1 for none.
int PollTimeout(std::uint64_t usec) {
    if (usec == std::numeric_limits<std::uint64_t>::max()) {
        return -1;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowUsec = static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
                                  static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
    if (usec <= nowUsec) {
        return 0;
    }
    // Rounds up so that poll does not wake just before the deadline: 1500 microseconds left give 2
    // ms. The cap of one minute keeps the value within int; waking early only sends Run round its
    // loop again.
    const std::uint64_t ms = (usec - nowUsec + 999) / 1000;
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

}  // namespace

SleepWatcher::SleepWatcher(MessageTarget& target) : target_(target) {
    sd_bus* bus = nullptr;
    const int result = sd_bus_open_system(&bus);
    // Without a bus no thread starts, so Watching stays false and the destructor has nothing to
    // stop.
    if (result < 0) {
        Debug("no system bus (" + ErrorText(result) + ")");
        return;
    }
    Start(bus);
}

SleepWatcher::SleepWatcher(MessageTarget& target, const std::string& busAddress) : target_(target) {
    sd_bus* bus = nullptr;
    int result = sd_bus_new(&bus);
    if (result >= 0) {
        result = sd_bus_set_address(bus, busAddress.c_str());
    }
    if (result >= 0) {
        // Makes the connection register with the bus daemon when it starts; signals are routed
        // only to registered clients.
        result = sd_bus_set_bus_client(bus, 1);
    }
    if (result >= 0) {
        result = sd_bus_start(bus);
    }
    if (result < 0) {
        Debug("cannot connect to " + busAddress + " (" + ErrorText(result) + ")");
        sd_bus_unref(bus);
        return;
    }
    Start(bus);
}

// Takes over the bus reference: it ends up in bus_ or is closed on failure. The match is installed
// and both members are set before the thread starts, since from then on they belong to that
// thread.
void SleepWatcher::Start(sd_bus* bus) {
    const int result =
        sd_bus_match_signal(bus, nullptr, kLogin, kLoginPath, kLoginManager, "PrepareForSleep",
                            &SleepWatcher::OnPrepareForSleep, this);
    if (result < 0) {
        Debug("cannot listen for PrepareForSleep (" + ErrorText(result) + ")");
        sd_bus_flush_close_unref(bus);
        return;
    }
    // Nothing reads this descriptor, so after one write it stays readable and poll returns at
    // once, even if the write came before the wait.
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) {
        sd_bus_flush_close_unref(bus);
        return;
    }
    bus_ = bus;
    wantDelayLock_ = true;
    thread_ = std::thread([this] { Run(); });
}

// The order matters: the thread is woken and joined before the bus and the eventfd it uses are
// closed. The lock goes last, when no thread is left to take a new one.
SleepWatcher::~SleepWatcher() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (bus_ != nullptr) {
        sd_bus_flush_close_unref(bus_);
    }
    if (stopFd_ >= 0) {
        ::close(stopFd_);
    }
    ReleaseDelayLock();
}

void SleepWatcher::Run() {
    for (;;) {
        if (wantDelayLock_) {
            // Cleared before the attempt, so a refused lock is not asked for again until the next
            // wake-up.
            wantDelayLock_ = false;
            TakeDelayLock();
        }
        const int processed = sd_bus_process(bus_, nullptr);
        if (processed < 0) {
            Debug("bus connection lost (" + ErrorText(processed) + ")");
            return;
        }
        // Something was handled and more may be queued. Going round again drains the queue before
        // sleeping and lets a lock requested by the callback be taken first.
        if (processed > 0) {
            continue;
        }
        std::uint64_t timeout = 0;
        if (sd_bus_get_timeout(bus_, &timeout) < 0) {
            timeout = std::numeric_limits<std::uint64_t>::max();
        }
        const int events = sd_bus_get_events(bus_);
        pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(events < 0 ? 0 : events), 0},
                         {stopFd_, POLLIN, 0}};
        // An interrupted wait falls through to the next round; revents start at 0, so it is not
        // mistaken for a stop request.
        if (::poll(fds, 2, PollTimeout(timeout)) < 0 && errno != EINTR) {
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
    }
}

// Asks logind for the lock with a blocking call. lockFdMutex_ is taken only for swapping the
// descriptor, so SuspendDone on another thread does not wait for the bus.
void SleepWatcher::TakeDelayLock() {
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
    sd_bus_message* reply = nullptr;
    int result =
        sd_bus_call_method(bus_, kLogin, kLoginPath, kLoginManager, "Inhibit", &error, &reply,
                           "ssss", "sleep", "Velvica", "Stopping playback and recording", "delay");
    int fd = -1;
    if (result >= 0) {
        result = sd_bus_message_read(reply, "h", &fd);
    }
    if (result < 0) {
        Debug(std::string("no delay lock (") +
              (error.message != nullptr ? error.message : ErrorText(result)) + ")");
    } else {
        // The reply owns its descriptor; keep a copy of our own.
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        std::lock_guard guard(lockFdMutex_);
        // Closes a lock still held from before, so at most one is kept. If duplicating failed,
        // copy is -1 and the watcher simply holds none.
        if (lockFd_ >= 0) {
            ::close(lockFd_);
        }
        lockFd_ = copy;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
}

// Does nothing when no lock is held, so SuspendDone and the destructor may both call it.
void SleepWatcher::ReleaseDelayLock() {
    std::lock_guard guard(lockFdMutex_);
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
}

// logind waits for a delay lock only for a limited time, so this should follow the suspend work
// promptly.
void SleepWatcher::SuspendDone() {
    ReleaseDelayLock();
}

bool SleepWatcher::HoldsDelayLock() const {
    std::lock_guard guard(lockFdMutex_);
    return lockFd_ >= 0;
}

// Called from sd_bus_process on the watcher's thread, which is why it may set wantDelayLock_
// without a mutex. It only posts messages; a signal that cannot be read is ignored.
int SleepWatcher::OnPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& watcher = *static_cast<SleepWatcher*>(self);
    int sleeping = 0;
    if (sd_bus_message_read(message, "b", &sleeping) < 0) {
        return 0;
    }
    if (sleeping != 0) {
        // The lock stays held here, keeping the suspend back until the receiver has dealt with the
        // message and calls SuspendDone.
        watcher.target_.PostMessage(WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    } else {
        watcher.target_.PostMessage(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
        // The lock was handed back for the suspend; hold off the next one as well.
        watcher.wantDelayLock_ = true;
    }
    return 0;
}

}  // namespace velvica::player
