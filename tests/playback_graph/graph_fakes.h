#pragma once
// Stand-ins for the parts the player's graph object drives: the filter graph, the capture
// graph builder, the video renderer (with its mixer, deinterlacing and surface helper), the
// source filter with its control interface, and the AAC decoder. They are registered under the
// real class identifiers, so the graph object creates them as it would create the real ones.
// Every call is written to one shared log, and what the fakes answer comes from one shared
// world that a test sets up first.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "filter/shell/udp_multicast.h"
#include "platform/com/activation.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/media/media_guids.h"
#include "platform/media/pin_interfaces.h"
#include "platform/window/message_target.h"
#include "player/graph/graph_interfaces.h"
#include "player/graph/vmr_interfaces.h"

namespace velvica::player::graph::testing {

// One elementary stream as the fake source reports it.
struct FakeStream {
    StreamSummary summary;
    VideoInfo video;
    AudioInfo audio;
    SubtitlingEntry entry;
};

FakeStream VideoStream(std::uint16_t pid, std::uint16_t type = 0x02);
FakeStream AudioStream(std::uint16_t pid, const char* language, std::uint16_t type = 0x03);
FakeStream SubtitleStream(std::uint16_t pid, const char* language,
                          std::uint16_t subtitlingType = 0x10);

struct RenderCall {
    GUID type;
    std::string intermediate;  // tag of the filter, or "" for none
    std::string sink;
};

struct GraphEvent {
    std::int32_t code = 0;
    std::intptr_t param1 = 0;
    std::intptr_t param2 = 0;
};

// Everything the fakes share. Reset before each test.
struct World {
    std::mutex lock;
    std::vector<std::string> log;
    std::map<std::string, HRESULT> results;  // method name -> answer (default S_OK)

    // Source filter.
    std::vector<std::vector<FakeStream>> programs;
    std::deque<HRESULT> subtitleAnswers;  // then kSubtitleFrameCurrent
    std::set<std::thread::id> pollThreads;
    int subtitlePolls = 0;
    std::uint32_t multicastIp = 0;
    std::uint16_t port = 0;
    std::uint32_t nicIp = 0xFFFFFFFF;
    std::array<int, 4> selected{-1, -1, -1, -1};
    int enabledMask = -1;

    // Graph.
    FILTER_STATE graphState = State_Stopped;
    std::deque<GraphEvent> events;
    int freedEvents = 0;
    std::vector<std::int32_t> volumes;
    MessageTarget* notifyWindow = nullptr;
    std::uint32_t notifyMessage = 0;
    bool basicAudio = true;  // the graph answers IBasicAudio
    std::vector<std::string> filtersInGraph;

    // Builder.
    std::deque<HRESULT> renderAnswers;  // then S_OK
    std::vector<RenderCall> renderCalls;

    // Renderer.
    std::uint32_t mixerPrefs = 0x000FE020;
    std::map<std::uint32_t, VMR9NormalizedRect> outputRects;
    std::uint32_t deinterlaceModes = 0;
    std::uintptr_t allocatorUserId = 0;
    IVMRSurfaceAllocator9* advisedAllocator = nullptr;  // not owned
    void* presenterDevice = nullptr;
    std::vector<std::uint32_t> allocationFlags;

    // Tags of the fakes alive, by their IBaseFilter address.
    std::map<const void*, std::string> tags;

    void Add(std::string entry);
    HRESULT Answer(const std::string& method);
    bool Logged(const std::string& entry);
    // The position of the first entry equal to `entry` at or after `from`, or -1.
    int Find(const std::string& entry, int from = 0);
    std::vector<std::string> Log();
    std::string TagOf(const void* filter);
};

World& TheWorld();
void ResetWorld();

// A window that records what is posted to it.
class RecordingWindow final : public MessageTarget {
public:
    bool PostMessage(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;
    std::vector<std::uint32_t> messages;
};

// A surface of memory, I420 or ARGB.
class FakeSurface final : public ComObject<IVideoSurface> {
public:
    FakeSurface(std::uint32_t format, std::int32_t width, std::int32_t height);
    HRESULT GetDesc(Desc* desc) override;
    HRESULT GetPlanes(Planes* planes) override;
    // Fills the picture with one colour (Y, U, V) or (B, G, R, A).
    void Fill(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d = 255);

private:
    Desc desc_;
    std::array<std::vector<std::uint8_t>, 3> planes_;
    std::array<std::int32_t, 3> pitches_{};
    int count_ = 0;
};

// Registers the fakes under the real class identifiers for the life of the object.
class FakeClasses {
public:
    FakeClasses();
    ~FakeClasses();
    FakeClasses(const FakeClasses&) = delete;
    FakeClasses& operator=(const FakeClasses&) = delete;

private:
    std::vector<std::uint32_t> cookies_;
};

// A surface-allocator notify on its own (for the presenter's tests): allocates FakeSurfaces.
class FakeNotify final : public ComObject<IVMRSurfaceAllocatorNotify9> {
public:
    HRESULT AdviseSurfaceAllocator(std::uintptr_t userId,
                                   IVMRSurfaceAllocator9* allocator) override;
    HRESULT SetD3DDevice(void* device, std::intptr_t monitor) override;
    HRESULT ChangeD3DDevice(void* device, std::intptr_t monitor) override;
    HRESULT AllocateSurfaceHelper(VMR9AllocationInfo* info, std::uint32_t* buffers,
                                  IVideoSurface** surfaces) override;
    HRESULT NotifyEvent(std::int32_t code, std::intptr_t param1, std::intptr_t param2) override;
};

}  // namespace velvica::player::graph::testing
