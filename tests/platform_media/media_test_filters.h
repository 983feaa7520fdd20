#pragma once
// Two tiny filters for the media layer's tests, and a graph stand-in:
// - CTestSource: one push source pin ("Numbers") that delivers samples numbered 0, 1, 2, ...
//   (the number in the first four bytes, start time number * 1000), then ends the stream as
//   its script says;
// - CTestSink: one input pin ("In") that records what it receives;
// - EventLog: the graph, as far as filters see it: the events posted to it.
// Chain connects a source to a sink and stops and disconnects both when it goes, as a graph
// does.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/media/base_filter.h"
#include "platform/media/input_pin.h"
#include "platform/media/media_event_sink.h"
#include "platform/media/media_guids.h"
#include "platform/media/media_type.h"
#include "platform/media/source_stream.h"

namespace velvica::testing {

// A video type with the given subtype and a VIDEOINFOHEADER2 block whose width tells types
// apart.
CMediaType VideoType(const GUID& subtype, std::int32_t width = 720);

struct GraphEvent {
    std::int32_t code = 0;
    std::intptr_t param1 = 0;
    std::intptr_t param2 = 0;
    friend bool operator==(const GraphEvent&, const GraphEvent&) = default;
};

class EventLog final : public ComObject<IMediaEventSink> {
public:
    HRESULT Notify(std::int32_t code, std::intptr_t param1, std::intptr_t param2) override;
    std::vector<GraphEvent> Events() const;

private:
    ~EventLog() override = default;
    mutable std::mutex lock_;
    std::vector<GraphEvent> events_;
};

struct SourceScript {
    // The pin's types: one is offered through the single-type GetMediaType, several through
    // the positional one.
    std::vector<CMediaType> offered;
    // Subtypes (of video) the pin accepts; empty: exactly its own type.
    std::vector<GUID> accepted;
    // Samples delivered before the end.
    int samples = 3;
    // What FillBuffer answers after them: S_FALSE or an error.
    HRESULT end = S_FALSE;
    // Instead of ending: wait for the stop request, then S_FALSE.
    bool waitForStop = false;
    HRESULT onThreadCreate = S_OK;
    // The buffer size DecideBufferSize asks for at least, and the buffer count when the
    // request has none.
    std::int32_t bufferSize = 64;
    std::int32_t bufferCount = 2;
    // DecideBufferSize fails with E_FAIL.
    bool refuseBuffers = false;
};

class CNumberStream final : public CSourceStream {
public:
    CNumberStream(CFilterCore& filter, SourceScript script);

    HRESULT GetDeliveryBuffer(IMediaSample** sample) override;

    // What the last DecideBufferSize was asked for.
    std::optional<ALLOCATOR_PROPERTIES> request;
    std::atomic<int> bufferRequests{0};
    std::atomic<int> filled{0};
    std::atomic<bool> waitingForStop{false};
    std::atomic<int> threadCreates{0};
    std::atomic<int> threadStartPlays{0};
    std::atomic<int> threadDestroys{0};

protected:
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT GetMediaType(CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT OnThreadCreate() override;
    HRESULT OnThreadStartPlay() override;
    HRESULT OnThreadDestroy() override;

private:
    const SourceScript script_;
    std::int32_t next_ = 0;  // streaming thread only
};

class CTestSource final : public CBaseFilter<> {
public:
    explicit CTestSource(SourceScript script);
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    CNumberStream& Pin() { return pin_; }

private:
    ~CTestSource() override;
    CNumberStream pin_;
};

struct SinkScript {
    std::vector<CMediaType> offered;
    // Subtypes (of video) the pin accepts; empty: any video type.
    std::vector<GUID> accepted;
    std::optional<ALLOCATOR_PROPERTIES> requirements;
    // GetAllocator answers VFW_E_NO_ALLOCATOR.
    bool noAllocator = false;
    // Receive keeps every sample (a reference) until LetGo().
    bool keepSamples = false;
    // Receive blocks until LetGo() or until the pin becomes inactive (then refusing the
    // sample, as a renderer does when it stops).
    bool blockReceive = false;
};

struct Received {
    std::uint32_t number = 0;
    REFERENCE_TIME start = 0;
    bool discontinuity = false;
};

class CRecordingPin final : public CBaseInputPin {
public:
    CRecordingPin(CFilterCore& filter, SinkScript script);

    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Run(REFERENCE_TIME start) override;

    // Lets a blocked Receive go and drops the kept samples.
    void LetGo();
    std::vector<Received> ReceivedSamples() const;
    int EndOfStreams() const;
    // Waits until `count` samples came; false after `timeoutMs`.
    bool WaitForSamples(std::size_t count, int timeoutMs) const;
    // Waits until `count` ends of stream came.
    bool WaitForEndOfStream(int timeoutMs, int count = 1) const;
    IMemAllocator* ConnectionAllocator() const { return Allocator(); }
    std::optional<REFERENCE_TIME> runStart;
    // The filter's state when the pin last became active and inactive.
    std::optional<FILTER_STATE> stateAtActive;
    std::optional<FILTER_STATE> stateAtInactive;

protected:
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;

private:
    const SinkScript script_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<Received> received_;
    std::vector<ComPtr<IMediaSample>> kept_;
    int endOfStreams_ = 0;
    bool released_ = false;
    bool inactive_ = false;
};

class CTestSink final : public CBaseFilter<> {
public:
    explicit CTestSink(SinkScript script);
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    CRecordingPin& Pin() { return pin_; }

private:
    ~CTestSink() override;
    CRecordingPin pin_;
};

// A source and a sink in a graph: joined to an EventLog; connects source to sink; pauses,
// runs and stops downstream first; stops and disconnects both at the end.
struct Chain {
    Chain(SourceScript source, SinkScript sink);
    ~Chain();
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    HRESULT Connect(const CMediaType* type = nullptr);
    HRESULT Pause();
    HRESULT Run();
    void Stop();

    ComPtr<EventLog> events;
    ComPtr<CTestSource> source;
    ComPtr<CTestSink> sink;
};

}  // namespace velvica::testing
