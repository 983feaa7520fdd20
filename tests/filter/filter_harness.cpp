/*
 * Creates the filter through COM activation, runs it on a file or a multicast group and collects
 * what it delivers, with an event recorder in the place of the graph. A test constructs the
 * fixture, checks that it is ready, starts a run, waits for an event or for the source to drain,
 * and then takes the queued frames. Events may arrive while the test waits, so the recorder guards
 * its list with a mutex and wakes waiters through a condition variable. The remaining helpers
 * handle addresses, byte files and temporary folders.
 */
#include "tests/filter/filter_harness.h"

#include <arpa/inet.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/com/activation.h"
#include "platform/com/component_paths.h"

namespace velvica::testing {

HRESULT EventRecorder::Notify(std::int32_t code, std::intptr_t param1, std::intptr_t param2) {
    {
        std::lock_guard hold(lock_);
        events_.push_back({code, param1, param2});
    }
    // Signalled after the lock is released, so a woken waiter can take it at once.
    posted_.notify_all();
    return S_OK;
}

// Returns a copy, which lets Codes and Count walk the events without holding the lock.
std::vector<GraphEvent> EventRecorder::Events() const {
    std::lock_guard hold(lock_);
    return events_;
}

std::vector<std::int32_t> EventRecorder::Codes() const {
    std::vector<std::int32_t> codes;
    for (const GraphEvent& event : Events())
        codes.push_back(event.code);
    return codes;
}

int EventRecorder::Count(std::int32_t code) const {
    int count = 0;
    for (const GraphEvent& event : Events())
        count += event.code == code ? 1 : 0;
    return count;
}

// Searches everything recorded so far, so an event posted before the call counts too, and waiting
// twice for one code can be met by the same event. The predicate reads events_ directly because
// the wait already holds the lock.
bool EventRecorder::WaitFor(std::int32_t code, int timeoutMs) const {
    std::unique_lock hold(lock_);
    return posted_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        for (const GraphEvent& event : events_) {
            if (event.code == code)
                return true;
        }
        return false;
    });
}

namespace {

std::string ProgramFolder() {
    const char* bin = std::getenv("VELVICA_BIN_DIR");
    // An unset or empty variable falls back to the folder set at build time.
    return bin != nullptr && *bin != '\0' ? bin : VELVICA_PROGRAM_FOLDER;
}

}  // namespace

FilterUnderTest::FilterUnderTest() {
    com::SetManifestPath(ProgramFolder() + "/velvica.manifest");
    CoCreateInstance(CLSID_Kestrane, nullptr, CLSCTX_INPROC_SERVER, &filter);
    // If creation fails, the interface pointers and the recorder stay empty. Tests must check
    // Ready() before they start a run, as the run methods use control without a test.
    if (!filter)
        return;
    filter.As(&control);
    filter.As(&diagnostics);
    events.Attach(new EventRecorder);
    events->AddRef();
    filter->JoinFilterGraph(events.Get(), "source");
}

FilterUnderTest::~FilterUnderTest() {
    if (filter) {
        filter->Stop();
        filter->Stop();
        filter->JoinFilterGraph(nullptr, nullptr);
    }
}

HRESULT FilterUnderTest::RunFile(const std::string& path, bool scanOnly) {
    HRESULT hr = control->SetSourceFile(path.c_str());
    if (FAILED(hr))
        return hr;
    // The scan mode is set before Run, so it applies from the start of the run.
    if (scanOnly)
        control->SetScanMode(2);
    return filter->Run(0);
}

HRESULT FilterUnderTest::RunMulticast(const char* group, std::uint16_t port, const char* nic,
                                      bool scanOnly) {
    // Results of the setters are not passed on; the caller sees only that of Run.
    control->SetMulticastIp(Ipv4(group));
    control->SetPort(port);
    control->SetNicIp(Ipv4(nic));
    if (scanOnly)
        control->SetScanMode(2);
    return filter->Run(0);
}

KestraneCounters FilterUnderTest::Counters() const {
    KestraneCounters counters;
    diagnostics->GetCounters(&counters);
    return counters;
}

bool FilterUnderTest::WaitUntilDrained(int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const KestraneCounters counters = Counters();
        // An empty queue is not enough, as a chunk may have been taken out but not yet routed.
        // With 1880 bytes taken and 1692 routed, 188 are still on their way and polling goes on.
        if (counters.source_drained && counters.chunks_queued == 0 &&
            counters.bytes_routed == counters.bytes_taken)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::vector<TakenFrame> FilterUnderTest::TakeAll(KestraneOutput output) const {
    std::vector<TakenFrame> frames;
    std::vector<std::uint8_t> buffer(kKestraneMaxFrameBytes);
    for (;;) {
        TakenFrame frame;
        // Anything but S_OK ends the loop, so an empty queue and a failed call look alike. The
        // buffer has the maximum frame size and is reused; only the bytes in use are copied.
        if (diagnostics->TakeFrame(output, buffer.data(), kKestraneMaxFrameBytes, &frame.facts) !=
            S_OK)
            break;
        frame.payload.assign(buffer.begin(), buffer.begin() + frame.facts.size);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Lists streams by program, then by index; SelectionOf depends on this order.
std::vector<FilterUnderTest::Stream> FilterUnderTest::Streams() const {
    std::vector<Stream> streams;
    int programs = 0;
    control->GetProgramCount(&programs);
    for (int p = 0; p < programs; ++p) {
        int count = 0;
        control->GetStreamCount(p, &count);
        for (int s = 0; s < count; ++s) {
            Stream stream;
            stream.program = p;
            control->GetStreamPid(p, s, &stream.pid, &stream.type);
            streams.push_back(stream);
        }
    }
    return streams;
}

// The result is in network byte order. Text that is not an IPv4 address gives 0.
std::uint32_t Ipv4(const char* text) {
    in_addr address{};
    ::inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

ScratchFolder::ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velvica-filter-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real name only after
    // success.
    if (::mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace velvica::testing
