#pragma once
// SleepWatcher: the desktop's sleep notification as power messages to the main window.
// systemd-logind announces a suspend with its PrepareForSleep(true) signal on the system bus
// and the wake-up with PrepareForSleep(false); the watcher posts WM_POWERBROADCAST with
// PBT_APMSUSPEND or PBT_APMRESUMEAUTOMATIC. So that the player can stop playback and a
// recording before the machine sleeps, it holds a "delay" inhibitor lock, which the main
// thread hands back with SuspendDone once Suspend has run, and takes a new one after the
// wake-up. Without a system bus or logind (containers, CI) it quietly does nothing.
//
// The bus is served by a thread of the watcher's own, which the destructor stops.

#include <systemd/sd-bus.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/window/message_target.h"

namespace velvica::player {

class SleepWatcher {
public:
    // Watches the system bus.
    explicit SleepWatcher(MessageTarget& target);
    // Watches the bus at `busAddress` (a D-Bus address, for tests).
    SleepWatcher(MessageTarget& target, const std::string& busAddress);
    ~SleepWatcher();
    SleepWatcher(const SleepWatcher&) = delete;
    SleepWatcher& operator=(const SleepWatcher&) = delete;

    // True while connected to a bus and listening for the signal.
    bool Watching() const { return thread_.joinable(); }
    // Any thread, after the suspend message was handled: lets the system go to sleep.
    void SuspendDone();
    // Whether a delay lock is held (for diagnostics and tests).
    bool HoldsDelayLock() const;

private:
    void Start(sd_bus* bus);
    void Run();
    void TakeDelayLock();
    void ReleaseDelayLock();
    static int OnPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error* error);

    MessageTarget& target_;
    sd_bus* bus_ = nullptr;  // used by the thread only, once it runs
    int stopFd_ = -1;        // eventfd that ends the thread
    std::thread thread_;
    bool wantDelayLock_ = false;  // thread only
    mutable std::mutex lockFdMutex_;
    int lockFd_ = -1;  // the inhibitor lock; closing it releases the lock
};

}  // namespace velvica::player
