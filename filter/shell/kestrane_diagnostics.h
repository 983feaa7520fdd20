#pragma once
// IKestraneDiagnostics: a second interface of the source filter for tools and tests. It
// reports the pipeline's counters, sets the bound on the memory of queued frames, and takes
// frames straight from the output queues (what the output pins otherwise deliver), so that a
// tool can write an elementary stream without a graph.

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace velvica {

// The most payload bytes one frame holds.
inline constexpr std::int32_t kKestraneMaxFrameBytes = 512000;  // PesAssembly::kCapacity

// The outputs, as TakeFrame names them.
enum class KestraneOutput : std::int32_t { kVideo = 0, kAudio = 1, kSubtitles = 2 };

struct KestraneCounters {
    // Receiver: datagram bytes and datagrams dropped because every chunk slot was busy.
    std::uint64_t receiver_dropped_bytes = 0;
    std::uint64_t receiver_dropped_datagrams = 0;
    // Bytes the parsing thread took from the receiver; bytes the demuxing thread routed.
    std::uint64_t bytes_taken = 0;
    std::uint64_t bytes_routed = 0;
    // Frames (and their bytes) dropped because the queued frames exceeded the memory bound.
    std::uint64_t frames_dropped = 0;
    std::uint64_t frame_bytes_dropped = 0;
    // Bytes the queued frames hold now, and the bound.
    std::int64_t frame_bytes_held = 0;
    std::int64_t frame_bytes_limit = 0;
    // Frames queued per output (video, audio, subtitles), and chunks waiting for the
    // demuxing thread.
    std::int32_t frames_queued[3] = {0, 0, 0};
    std::int32_t chunks_queued = 0;
    // 1 when: the tables are complete; the demultiplexer rejected the stream; the file
    // source was read to its end; the playing phase began; the parsing thread has ended.
    std::uint8_t tables_complete = 0;
    std::uint8_t rejected = 0;
    std::uint8_t source_drained = 0;
    std::uint8_t play_phase = 0;
    std::uint8_t parse_finished = 0;
    // 1 when the PAT, every PMT and every playable stream's headers were found (the tables
    // may also be complete because a scan limit ended the scan); when the SDT is complete.
    std::uint8_t tables_found_all = 0;
    std::uint8_t sdt_complete = 0;
    // Bytes the demuxing thread passed over where the packets had lost their alignment (a
    // datagram of odd length, a run of garbage) until it found their sync bytes again.
    std::uint64_t sync_bytes_skipped = 0;
};

// What the demultiplexer knows about one stream beyond the control interface's records.
struct KestraneStreamDetails {
    std::uint16_t declared_type = 0;  // 0x81 for a private-data stream declared AC-3
    std::uint16_t pcr_pid = 0;
    std::uint8_t probed = 0;     // its format facts were found
    std::uint8_t sync_seen = 0;  // an audio sync word was found
};

// What TakeFrame tells about the frame it copied.
struct KestraneFrameFacts {
    std::int32_t size = 0;
    std::uint64_t pts = 0;
    std::uint8_t pts_present = 0;
    std::uint8_t discontinuity = 0;
    std::uint16_t stream_type = 0;
    std::uint8_t key = 0;
    std::uint8_t sync_point = 0;
    std::int32_t picture_count = 0;
    std::int32_t key_index = 0;
    std::int32_t aspect_x = 0;
    std::int32_t aspect_y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t afd = 0;
    std::uint64_t first_video_pts = 0;
};

class IKestraneDiagnostics : public IUnknown {
public:
    static constexpr IID kIid = MakeGuid("{2289A883-FC6A-4843-B243-CC3EC55A73D8}");

    // Slot 3.
    virtual HRESULT GetCounters(KestraneCounters* counters) = 0;
    // Slot 4. The bound on the bytes all queued frames may hold together (default 1 GiB);
    // above it the oldest frames are dropped. E_INVALIDARG for a value below 1.
    virtual HRESULT SetFrameMemoryLimit(std::int64_t bytes) = 0;
    // Slot 5. Takes the oldest frame of `output`, copies its payload into `buffer` and its
    // facts into `facts`. `capacity` must be at least kKestraneMaxFrameBytes, the most a
    // frame holds. S_FALSE when the queue is empty; E_INVALIDARG for an unknown output or a
    // smaller buffer. With the file source, a queue that drains to 3 frames or fewer
    // re-opens the reading throttle, as the output pins do.
    virtual HRESULT TakeFrame(KestraneOutput output, std::uint8_t* buffer, std::int32_t capacity,
                              KestraneFrameFacts* facts) = 0;
    // Slot 6. The details of one stream; E_INVALIDARG for indexes outside the tables.
    virtual HRESULT GetStreamDetails(int program, int stream, KestraneStreamDetails* details) = 0;

protected:
    ~IKestraneDiagnostics() = default;
};

inline constexpr IID IID_IKestraneDiagnostics = IKestraneDiagnostics::kIid;

}  // namespace velvica
