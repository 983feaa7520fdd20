#pragma once
// CPesRouter: the demuxing thread's work on the chunks it takes. It cuts the chunks into
// 188-byte transport packets (a packet split over two chunks is completed from the bytes kept
// from the first), routes the packets of the selected video, audio and subtitle PIDs into one
// PesAssembly each, and hands every complete PES packet to the CFrameEmitter. SDT packets go
// to the demultiplexer while its SDT is incomplete.
//
// Packets follow each other every 188 bytes while each starts with the sync byte 0x47. A
// packet without it, or one whose successor (where already received) lacks it, means the
// stream lost its alignment: a datagram of odd length, a run of garbage. The router then
// looks for the next position where 0x47 repeats at three packet steps, carrying what it
// cannot yet confirm into the next chunk, and goes on from there. The packet before the
// damage is held meanwhile: it is routed when the new position shows it was whole, and
// dropped when the new position falls inside it (the packet was cut short). Every byte passed
// over is counted in PipelineContext::syncBytesSkipped.
//
// A PES packet is complete when the next PES start of its PID arrives, or at once when it
// reaches the length its header announced. A continuity break drops the packet being
// gathered, posts graph event 800001 (new counter, previous counter) and waits for the next
// PES start with a PTS. A packet of more than PesAssembly::kCapacity payload bytes is never
// delivered.
//
// Used by the demuxing thread only; nothing is allocated per transport packet.

#include <array>
#include <cstdint>

#include "filter/input/frame_emitter.h"
#include "filter/input/pes_assembly.h"
#include "filter/input/pipeline_context.h"
#include "filter/input/sample_queue.h"

namespace velvica {

class CPesRouter {
public:
    static constexpr std::int32_t kPacketSize = 188;

    explicit CPesRouter(PipelineContext& context);

    // Empties the assemblies and the carry buffer (the thread's start).
    void Clear();
    // Fixes the assemblies' stream types from the selection (once the start gate is open).
    void FixStreamTypes();
    // Reads the subtitle PID (under its lock) for the chunks of one pass.
    void BeginPass();
    // Routes the packets of one chunk.
    void RouteChunk(const std::uint8_t* chunk, std::int32_t length);

    const CFrameEmitter& Emitter() const noexcept { return emitter_; }

    // Packets whose sync bytes, one packet apart, confirm a position found after the
    // alignment was lost.
    static constexpr std::int32_t kConfirmPackets = 3;

private:
    // The bytes in hand for one chunk: those kept from earlier chunks, then the chunk.
    class Window;
    // A position found by the search for sync bytes: confirmed, or waiting for more bytes.
    struct Candidate {
        std::int32_t at = 0;
        bool confirmed = false;
    };

    static Candidate FindAlignment(const Window& window, std::int32_t from);
    // Leaves the aligned state at window position `at`; `whole` is the packet there when it
    // may be whole (its successor lacked the sync byte), null when it lacks its own.
    void LoseAlignment(std::int32_t at, const std::uint8_t* whole);
    // Back to the aligned state at absolute stream offset `offset`.
    void Realign(std::uint64_t offset);
    void CountSkipped(std::uint64_t upTo);
    void Keep(const Window& window, std::int32_t from);

    struct Route {
        bool video = false;
        bool audio = false;
        bool subtitles = false;
        std::uint16_t videoPid = 0;
        std::uint16_t audioPid = 0;
        std::uint16_t subtitlePid = 0;
    };

    void RoutePacket(const std::uint8_t* packet);
    void Gather(const std::uint8_t* packet, PesAssembly& assembly, CSampleQueue& queue);

    PipelineContext& context_;
    CFrameEmitter emitter_;
    PesAssembly video_;
    PesAssembly audio_;
    PesAssembly subtitles_;
    // Bytes kept from earlier chunks: a split packet, or (while the alignment is lost) the
    // bytes from the first position not yet confirmed or ruled out.
    std::array<std::uint8_t, kConfirmPackets * kPacketSize> kept_{};
    std::int32_t keptLength_ = 0;
    std::uint64_t keptOffset_ = 0;  // stream offset of kept_[0]
    // A packet split between kept_ and the chunk, put together.
    std::array<std::uint8_t, kPacketSize> split_{};
    bool aligned_ = true;
    // While the alignment is lost: where it was lost, the packet held there, and how far the
    // skipped bytes have been counted (stream offsets).
    std::uint64_t lostAt_ = 0;
    bool holding_ = false;
    std::array<std::uint8_t, kPacketSize> held_{};
    std::uint64_t countedTo_ = 0;
    std::uint16_t passSubtitlePid_ = 0;
    Route route_;
};

}  // namespace velvica
