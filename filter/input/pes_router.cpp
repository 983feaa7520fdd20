// CPesRouter: packets from chunks, PES packets from packets.

#include "filter/input/pes_router.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "filter/demux/pes_header.h"
#include "filter/demux/section_buffer.h"
#include "filter/demux/ts_packet.h"
#include "filter/input/graph_events.h"
#include "filter/input/pes_frame.h"

namespace velvica {

namespace {

// Turns received chunks into transport packets and gathers the selected PIDs' payloads into PES
// packets for the emitter. RouteChunk joins the kept tail and the new chunk in a Window, cuts it
// while sync bytes line up, searches when they do not, and lets Keep carry the rest over.
// RoutePacket picks an assembly by PID and Gather fills it. Positions are window indexes within
// one call; whatever outlives the call is an absolute stream offset, keptOffset_ plus the index.
// BeginPass must run before the chunks of a pass, since they use its subtitle PID.
constexpr std::uint16_t kSdtPid = 0x0011;
constexpr std::uint8_t kSyncByte = 0x47;

}  // namespace

// Borrows both buffers and joins them by index without copying: with 100 kept bytes, index 130 is
// chunk byte 30. It is valid only until Keep rewrites kept_.
class CPesRouter::Window {
public:
    Window(const std::uint8_t* kept, std::int32_t keptLength, const std::uint8_t* chunk,
           std::int32_t length)
        : kept_(kept), keptLength_(keptLength), chunk_(chunk), size_(keptLength + length) {}

    std::int32_t Size() const noexcept { return size_; }
    std::int32_t KeptLength() const noexcept { return keptLength_; }
    const std::uint8_t* Kept() const noexcept { return kept_; }
    const std::uint8_t* Chunk() const noexcept { return chunk_; }
    std::uint8_t At(std::int32_t at) const noexcept {
        return at < keptLength_ ? kept_[at] : chunk_[at - keptLength_];
    }
    // The first position from `from` on that holds the sync byte, or Size().
    std::int32_t NextSync(std::int32_t from) const noexcept {
        for (; from < keptLength_; ++from) {
            if (kept_[from] == kSyncByte)
                return from;
        }
        // `from` may equal Size(); the search length is then 0 and Size() comes back.
        const auto* begin = chunk_ + (from - keptLength_);
        const auto* found = static_cast<const std::uint8_t*>(
            std::memchr(begin, kSyncByte, static_cast<std::size_t>(size_ - from)));
        return found == nullptr ? size_ : static_cast<std::int32_t>(found - chunk_) + keptLength_;
    }
    // The packet at `at` (at + kPacketSize <= Size()), put together in `split` when it lies
    // partly in the kept bytes and partly in the chunk.
    const std::uint8_t* Packet(std::int32_t at,
                               std::array<std::uint8_t, kPacketSize>& split) const noexcept {
        if (at >= keptLength_)
            return chunk_ + (at - keptLength_);
        if (at + kPacketSize <= keptLength_)
            return kept_ + at;
        // With 100 kept bytes and a packet at index 0, 100 bytes come from the kept part and 88
        // from the start of the chunk.
        const std::int32_t head = keptLength_ - at;
        std::memcpy(split.data(), kept_ + at, static_cast<std::size_t>(head));
        std::memcpy(split.data() + head, chunk_, static_cast<std::size_t>(kPacketSize - head));
        return split.data();
    }

private:
    const std::uint8_t* kept_;
    std::int32_t keptLength_;
    const std::uint8_t* chunk_;
    std::int32_t size_;
};

CPesRouter::CPesRouter(PipelineContext& context) : context_(context), emitter_(context) {}

// Stream offsets restart at 0 here, so the positions derived from them are reset together. The
// stream types and the total of skipped bytes are left alone.
void CPesRouter::Clear() {
    video_.Clear();
    audio_.Clear();
    subtitles_.Clear();
    keptLength_ = 0;
    keptOffset_ = 0;
    aligned_ = true;
    holding_ = false;
    lostAt_ = 0;
    countedTo_ = 0;
}

void CPesRouter::FixStreamTypes() {
    video_.stream_type = context_.selection.video_type.load(std::memory_order_acquire);
    audio_.stream_type = context_.selection.audio_type.load(std::memory_order_acquire);
    subtitles_.stream_type = kSubtitleStreamType;
}

void CPesRouter::BeginPass() {
    // One copy per pass spares the packet loop from taking this lock.
    AutoLock hold(context_.subtitlePidLock);
    passSubtitlePid_ = context_.subtitlePid;
}

void CPesRouter::RouteChunk(const std::uint8_t* chunk, std::int32_t length) {
    if (chunk == nullptr || length <= 0)
        return;
    const StreamSelection& selection = context_.selection;
    // The selection is read once per chunk, so a change made meanwhile takes effect with the next
    // chunk.
    route_.video = selection.video_enabled.load(std::memory_order_acquire);
    route_.audio = selection.audio_enabled.load(std::memory_order_acquire);
    route_.subtitles = selection.subtitles_enabled.load(std::memory_order_acquire) ||
                       selection.dvb_decoding.load(std::memory_order_acquire);
    route_.videoPid = selection.video_pid.load(std::memory_order_acquire);
    route_.audioPid = selection.audio_pid.load(std::memory_order_acquire);
    route_.subtitlePid = passSubtitlePid_;

    const Window window(kept_.data(), keptLength_, chunk, length);
    const std::int32_t size = window.Size();
    std::int32_t at = 0;
    for (;;) {
        if (!aligned_) {
            const Candidate found = FindAlignment(window, at);
            at = found.at;
            if (!found.confirmed) {
                // Passed over, or waiting for the bytes that confirm a position.
                CountSkipped(keptOffset_ + static_cast<std::uint64_t>(at));
                break;
            }
            Realign(keptOffset_ + static_cast<std::uint64_t>(at));
        }
        if (size - at < kPacketSize)
            break;
        const std::uint8_t* packet = window.Packet(at, split_);
        if (packet[0] != kSyncByte) {
            // This packet has no sync byte of its own, so nothing is held and the search resumes
            // one byte further on.
            LoseAlignment(at, nullptr);
            ++at;
            continue;
        }
        // The successor is checked only if its first byte is already in the window; the last full
        // packet is routed on its own sync byte alone.
        if (at + kPacketSize < size && window.At(at + kPacketSize) != kSyncByte) {
            LoseAlignment(at, packet);
            ++at;
            continue;
        }
        RoutePacket(packet);
        at += kPacketSize;
    }
    Keep(window, at);
}

// A position is confirmed by sync bytes at it, 188 and 376 bytes later: index 5 also needs 193 and
// 381. If the window ends first, the position is returned unconfirmed, so at most 376 bytes have
// to be kept for the next chunk.
CPesRouter::Candidate CPesRouter::FindAlignment(const Window& window, std::int32_t from) {
    const std::int32_t size = window.Size();
    for (std::int32_t at = window.NextSync(from); at < size; at = window.NextSync(at + 1)) {
        bool confirmed = true;
        for (std::int32_t n = 1; n < kConfirmPackets; ++n) {
            const std::int32_t next = at + n * kPacketSize;
            if (next >= size)
                return Candidate{at, false};
            if (window.At(next) != kSyncByte) {
                confirmed = false;
                break;
            }
        }
        if (confirmed)
            return Candidate{at, true};
    }
    return Candidate{size, false};
}

// The suspect packet is copied because realignment may come in a later call, when the chunk and
// split_ no longer hold it.
void CPesRouter::LoseAlignment(std::int32_t at, const std::uint8_t* whole) {
    aligned_ = false;
    lostAt_ = keptOffset_ + static_cast<std::uint64_t>(at);
    holding_ = whole != nullptr;
    if (holding_)
        std::memcpy(held_.data(), whole, static_cast<std::size_t>(kPacketSize));
    // The held packet's bytes are counted once its fate is known.
    countedTo_ = lostAt_ + (holding_ ? static_cast<std::uint64_t>(kPacketSize) : 0);
}

// Suppose a packet is held from offset 1000. A new position at 1100 lies inside it, so it is
// dropped and 100 bytes are counted. A position at 1200 proves it whole: it is routed, and only
// the 12 bytes from 1188 on count as skipped.
void CPesRouter::Realign(std::uint64_t offset) {
    aligned_ = true;
    if (holding_) {
        holding_ = false;
        if (offset < lostAt_ + static_cast<std::uint64_t>(kPacketSize)) {
            // The new position lies inside the held packet: it was cut short.
            context_.syncBytesSkipped.fetch_add(offset - lostAt_, std::memory_order_relaxed);
            countedTo_ = offset;
            return;
        }
        // Routed before the packet at the new position, which keeps the stream order that the
        // continuity check depends on.
        RoutePacket(held_.data());
    }
    CountSkipped(offset);
}

void CPesRouter::CountSkipped(std::uint64_t upTo) {
    // The same unconfirmed position can be reported for several chunks; this test stops bytes from
    // being counted twice and the unsigned difference from wrapping.
    if (upTo <= countedTo_)
        return;
    context_.syncBytesSkipped.fetch_add(upTo - countedTo_, std::memory_order_relaxed);
    countedTo_ = upTo;
}

void CPesRouter::Keep(const Window& window, std::int32_t from) {
    // Aligned, less than a packet is left; otherwise no more than the bytes from a position
    // to the last sync byte that would confirm it. Anything beyond the buffer (which the
    // search never leaves) would be passed over.
    constexpr auto kCapacity = static_cast<std::int32_t>(std::tuple_size_v<decltype(kept_)>);
    if (window.Size() - from > kCapacity) {
        from = window.Size() - kCapacity;
        CountSkipped(keptOffset_ + static_cast<std::uint64_t>(from));
    }
    const std::int32_t rest = window.Size() - from;
    const std::int32_t keptFrom = std::min(from, window.KeptLength());
    const std::int32_t fromKept = window.KeptLength() - keptFrom;
    // Source and target both lie in kept_ and may overlap, hence memmove. It must come before the
    // chunk bytes are appended, which could overwrite kept bytes not yet moved.
    if (fromKept > 0 && keptFrom > 0)
        std::memmove(kept_.data(), window.Kept() + keptFrom, static_cast<std::size_t>(fromKept));
    const std::int32_t chunkFrom = from > window.KeptLength() ? from - window.KeptLength() : 0;
    std::memcpy(kept_.data() + fromKept, window.Chunk() + chunkFrom,
                static_cast<std::size_t>(rest - fromKept));
    keptLength_ = rest;
    // Advanced last, because the count above still needs the offset of the old kept_[0].
    keptOffset_ += static_cast<std::uint64_t>(from);
}

void CPesRouter::RoutePacket(const std::uint8_t* packet) {
    const std::uint16_t pid = demux::PacketPid(packet);
    // PID 0 carries the program association table, so a selected PID of 0 never matches anything.
    if (pid == 0)
        return;
    // A packet reaches at most one assembly; if two selected PIDs are equal, video wins over audio
    // and audio over subtitles.
    if (route_.video && pid == route_.videoPid) {
        Gather(packet, video_, context_.videoQueue);
    } else if (route_.audio && pid == route_.audioPid) {
        Gather(packet, audio_, context_.audioQueue);
    } else if (route_.subtitles && pid == route_.subtitlePid) {
        Gather(packet, subtitles_, context_.subtitleQueue);
    } else if (pid == kSdtPid) {
        bool found = false;
        {
            // The parsing thread uses the same demultiplexer under this lock. The event is posted
            // after the lock is released.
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

// Adds one packet's payload to its assembly. A packet whose header cannot be read changes nothing,
// not even the stored counter.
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
        // The previous packet must leave before the new payload and time stamp overwrite its own.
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
        // The counter has four bits, so a wrap from 15 to 0 gives a step of 15 and is accepted
        // like 3 to 4; 3 to 6 gives 3 and is a break.
        const int step = counter > previous ? counter - previous : previous - counter;
        if (step != 1 && step != 15) {
            // The mark survives the next PES start, so it reaches the next packet handed to the
            // emitter.
            assembly.discontinuity = 1;
            assembly.size = 0;
            assembly.sync = false;
            context_.Post(kEventContinuityBreak, counter, previous);
            return;
        }
        // At 511900 bytes held, a 184-byte payload has room for 100. The size still grows to
        // 512084, which makes Oversized true, and then stops growing.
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
    // A packet announcing 350 bytes, with 166 in its first transport packet and 184 in the second,
    // is emitted at once instead of waiting for the next start.
    if (assembly.expected != 0 && assembly.expected == assembly.size)
        emitter_.Emit(assembly, queue);
}

}  // namespace velvica
