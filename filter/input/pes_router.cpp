// CPesRouter: packets from chunks, PES packets from packets.

#include "filter/input/pes_router.h"

#include <algorithm>
#include <cstring>

#include "filter/demux/pes_header.h"
#include "filter/demux/section_buffer.h"
#include "filter/demux/ts_packet.h"
#include "filter/input/graph_events.h"
#include "filter/input/pes_frame.h"

namespace velvica {

namespace {

constexpr std::uint16_t kSdtPid = 0x0011;

}  // namespace

CPesRouter::CPesRouter(PipelineContext& context) : context_(context), emitter_(context) {}

void CPesRouter::Clear() {
    video_.Clear();
    audio_.Clear();
    subtitles_.Clear();
    have_ = 0;
    need_ = 0;
}

void CPesRouter::FixStreamTypes() {
    video_.stream_type = context_.selection.video_type.load(std::memory_order_acquire);
    audio_.stream_type = context_.selection.audio_type.load(std::memory_order_acquire);
    subtitles_.stream_type = kSubtitleStreamType;
}

void CPesRouter::BeginPass() {
    AutoLock hold(context_.subtitlePidLock);
    passSubtitlePid_ = context_.subtitlePid;
}

void CPesRouter::RouteChunk(const std::uint8_t* chunk, std::int32_t length) {
    if (chunk == nullptr || length <= 0)
        return;
    const StreamSelection& selection = context_.selection;
    route_.video = selection.video_enabled.load(std::memory_order_acquire);
    route_.audio = selection.audio_enabled.load(std::memory_order_acquire);
    route_.subtitles = selection.subtitles_enabled.load(std::memory_order_acquire) ||
                       selection.dvb_decoding.load(std::memory_order_acquire);
    route_.videoPid = selection.video_pid.load(std::memory_order_acquire);
    route_.audioPid = selection.audio_pid.load(std::memory_order_acquire);
    route_.subtitlePid = passSubtitlePid_;

    std::int32_t at = 0;
    if (need_ > 0) {
        // A chunk shorter than what the split packet lacks only adds to it.
        const std::int32_t take = std::min(need_, length);
        std::memcpy(carry_.data() + have_, chunk, static_cast<std::size_t>(take));
        have_ += take;
        need_ -= take;
        at = take;
        if (need_ > 0)
            return;
        RoutePacket(carry_.data());
        have_ = 0;
    }
    for (; length - at >= kPacketSize; at += kPacketSize)
        RoutePacket(chunk + at);
    const std::int32_t rest = length - at;
    if (rest > 0) {
        std::memcpy(carry_.data(), chunk + at, static_cast<std::size_t>(rest));
        have_ = rest;
        need_ = kPacketSize - rest;
    }
}

void CPesRouter::RoutePacket(const std::uint8_t* packet) {
    const std::uint16_t pid = demux::PacketPid(packet);
    if (pid == 0)
        return;
    if (route_.video && pid == route_.videoPid) {
        Gather(packet, video_, context_.videoQueue);
    } else if (route_.audio && pid == route_.audioPid) {
        Gather(packet, audio_, context_.audioQueue);
    } else if (route_.subtitles && pid == route_.subtitlePid) {
        Gather(packet, subtitles_, context_.subtitleQueue);
    } else if (pid == kSdtPid) {
        bool found = false;
        {
            AutoLock hold(context_.tablesLock);
            if (context_.demuxer.IsSdtComplete())
                return;
            context_.demuxer.AddSectionPacket(packet, 0, demux::TableKind::kSdt);
            found = context_.demuxer.IsServiceFound();
        }
        if (found)
            context_.Post(kEventServiceFound, 0, 0);
    }
}

void CPesRouter::Gather(const std::uint8_t* packet, PesAssembly& assembly, CSampleQueue& queue) {
    demux::PesHeaderInfo info{};
    if (FAILED(demux::ReadPesHeader(packet, 0, info)))
        return;
    const std::uint8_t* payload = packet + info.payload_offset;
    const std::int32_t length = kPacketSize - info.payload_offset;
    const auto counter = static_cast<std::uint16_t>(demux::ContinuityCounter(packet));

    if (info.pes_start) {
        if (!assembly.sync) {
            if (!info.pts_present)
                return;
            assembly.sync = true;
        }
        assembly.cc = counter;
        if (info.pes_payload_length != 0)
            assembly.expected = info.pes_payload_length;
        if (assembly.size > 0) {
            if (assembly.Oversized())
                assembly.Reset();
            else
                emitter_.Emit(assembly, queue);
        }
        std::memcpy(assembly.payload.get(), payload, static_cast<std::size_t>(length));
        assembly.size = length;
        assembly.pts = static_cast<std::uint64_t>(info.pts);
        assembly.pts_present = info.pts_present ? 1 : 0;
    } else {
        if (!assembly.sync)
            return;
        const std::uint16_t previous = assembly.cc;
        assembly.cc = counter;
        const int step = counter > previous ? counter - previous : previous - counter;
        if (step != 1 && step != 15) {
            assembly.discontinuity = 1;
            assembly.size = 0;
            assembly.sync = false;
            context_.Post(kEventContinuityBreak, counter, previous);
            return;
        }
        if (assembly.size < PesAssembly::kCapacity) {
            const std::int32_t room = PesAssembly::kCapacity - assembly.size;
            std::memcpy(assembly.payload.get() + assembly.size, payload,
                        static_cast<std::size_t>(std::min(room, length)));
        }
        // Bytes past the buffer are counted (up to a little beyond it), so that the packet is
        // known to be too long.
        if (assembly.size <= PesAssembly::kCapacity)
            assembly.size += length;
    }
    if (assembly.expected != 0 && assembly.expected == assembly.size)
        emitter_.Emit(assembly, queue);
}

}  // namespace velvica
