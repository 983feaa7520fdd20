#pragma once
// CPesRouter: the demuxing thread's work on the chunks it takes. It cuts the chunks into
// 188-byte transport packets (a packet split over two chunks is completed from a carry
// buffer), routes the packets of the selected video, audio and subtitle PIDs into one
// PesAssembly each, and hands every complete PES packet to the CFrameEmitter. SDT packets
// go to the demultiplexer while its SDT is incomplete.
//
// Packet positions come from the packet size alone: the sync byte is not looked at. A PES
// packet is complete when the next PES start of its PID arrives, or at once when it reaches
// the length its header announced. A continuity break drops the packet being gathered, posts
// graph event 800001 (new counter, previous counter) and waits for the next PES start with a
// PTS. A packet of more than PesAssembly::kCapacity payload bytes is never delivered.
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

private:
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
    std::array<std::uint8_t, kPacketSize> carry_{};
    std::int32_t have_ = 0;  // bytes of a split packet in carry_
    std::int32_t need_ = 0;  // bytes that complete it
    std::uint16_t passSubtitlePid_ = 0;
    Route route_;
};

}  // namespace velvica
