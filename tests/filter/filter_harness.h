#pragma once
// The source filter as a host uses it in the tests: created by class identifier from
// libkestrane.so through the program's manifest, joined to a graph stand-in that records its
// events, and driven through IUdpMulticast; frames are taken through IKestraneDiagnostics.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "filter/shell/kestrane_diagnostics.h"
#include "filter/shell/udp_multicast.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/media/filter_interfaces.h"
#include "platform/media/media_event_sink.h"

namespace velvica::testing {

struct GraphEvent {
    std::int32_t code = 0;
    std::intptr_t param1 = 0;
    std::intptr_t param2 = 0;

    friend bool operator==(const GraphEvent&, const GraphEvent&) = default;
};

// Stands in for the graph: answers IMediaEventSink and keeps every event.
class EventRecorder final : public ComObject<IMediaEventSink> {
public:
    HRESULT Notify(std::int32_t code, std::intptr_t param1, std::intptr_t param2) override;

    std::vector<GraphEvent> Events() const;
    std::vector<std::int32_t> Codes() const;
    int Count(std::int32_t code) const;
    // Waits up to `timeoutMs` until event `code` came; true when it did.
    bool WaitFor(std::int32_t code, int timeoutMs) const;

private:
    ~EventRecorder() override = default;

    mutable std::mutex lock_;
    mutable std::condition_variable posted_;
    std::vector<GraphEvent> events_;
};

// One frame taken from an output queue.
struct TakenFrame {
    KestraneFrameFacts facts;
    std::vector<std::uint8_t> payload;
};

class FilterUnderTest {
public:
    // Creates the filter through the manifest in the program folder and joins it to a new
    // EventRecorder. Check Ready().
    FilterUnderTest();
    ~FilterUnderTest();
    FilterUnderTest(const FilterUnderTest&) = delete;
    FilterUnderTest& operator=(const FilterUnderTest&) = delete;

    bool Ready() const { return filter && control && diagnostics; }

    // SetSourceFile (and SetScanMode 2 when `scanOnly`), then Run(0).
    HRESULT RunFile(const std::string& path, bool scanOnly = false);
    // SetMulticastIp, SetPort, SetNicIp, then Run(0).
    HRESULT RunMulticast(const char* group, std::uint16_t port, const char* nic = "127.0.0.1",
                         bool scanOnly = false);

    KestraneCounters Counters() const;
    // Waits up to `timeoutMs` until the file was read and every byte taken was routed.
    bool WaitUntilDrained(int timeoutMs) const;
    // Takes every frame queued on `output`.
    std::vector<TakenFrame> TakeAll(KestraneOutput output) const;

    // The PID and type of each stream of each program.
    struct Stream {
        int program = 0;
        std::uint16_t pid = 0;
        std::uint32_t type = 0;
    };
    std::vector<Stream> Streams() const;

    ComPtr<IBaseFilter> filter;
    ComPtr<IUdpMulticast> control;
    ComPtr<IKestraneDiagnostics> diagnostics;
    ComPtr<EventRecorder> events;
};

// Network byte order of a dotted address.
std::uint32_t Ipv4(const char* text);

std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// A temporary folder removed with its contents.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace velvica::testing
