// CFrameEmitter: the rules by which complete PES packets become frames.

#include "filter/input/frame_emitter.h"

#include <new>
#include <utility>

#include "filter/input/stream_types.h"

namespace velvica {

CFrameEmitter::CFrameEmitter(PipelineContext& context)
    : context_(context),
      queues_{&context.videoQueue, &context.audioQueue, &context.subtitleQueue} {}

// Both analysers call this after leaving the tablesLock scope, so the sink runs on the demuxing
// thread without that lock being held by them.
void CFrameEmitter::LearnFirstVideoPts(std::uint64_t pts) {
    context_.firstVideoPts.store(pts, std::memory_order_relaxed);
    if (context_.firstVideoPtsSink)
        context_.firstVideoPtsSink(pts);
}

// Only the count and the key flag are cleared beforehand. The other fields of `avc_`, such as the
// picture size, keep their values from earlier packets unless the demuxer replaces them.
bool CFrameEmitter::AnalyzeAvc(const PesAssembly& assembly, VideoFacts& facts) {
    avc_.au_count = 0;
    avc_.key = false;
    {
        AutoLock hold(context_.tablesLock);
        context_.demuxer.AnalyzeAvcVideo(assembly.payload.get(),
                                         static_cast<std::size_t>(assembly.Held()), avc_);
    }
    if (context_.firstVideoPts.load(std::memory_order_relaxed) == PesFrame::kUnknownPts) {
        if (!avc_.key)
            return false;
        LearnFirstVideoPts(assembly.pts);
    }
    facts.picture_count = avc_.au_count;
    facts.key = avc_.key;
    // A key picture counts as a sync point only at index 0 or 1; at index 2 the frame is still
    // marked as key but not as a sync point.
    facts.sync_point = avc_.key && avc_.key_index < 2;
    facts.key_index = avc_.key_index;
    facts.aspect_x = avc_.sar_width;
    facts.aspect_y = avc_.sar_height;
    facts.width = avc_.width;
    facts.height = avc_.height;
    facts.afd = avc_.afd;
    return true;
}

// Unlike AnalyzeAvc, the start depends on a picture size being found, not on a key picture. After
// the start the size is no longer cleared, so later packets can carry on with the last one known.
bool CFrameEmitter::AnalyzeMpeg(const PesAssembly& assembly, VideoFacts& facts) {
    mpeg_.fields = 0;
    mpeg_.key = false;
    mpeg_.fields_before_key = 0;
    // Read once before the analysis, because both the clearing of the size and the drop test below
    // must act on the same answer.
    const bool starting =
        context_.firstVideoPts.load(std::memory_order_relaxed) == PesFrame::kUnknownPts;
    if (starting) {
        // Until the start only a sequence header in this packet sets the picture size.
        mpeg_.width = 0;
        mpeg_.height = 0;
    }
    {
        AutoLock hold(context_.tablesLock);
        context_.demuxer.AnalyzeMpegVideo(assembly.payload.get(),
                                          static_cast<std::size_t>(assembly.Held()), mpeg_);
    }
    facts.picture_count = mpeg_.fields;
    facts.key = mpeg_.key;
    facts.sync_point = mpeg_.key && mpeg_.fields_before_key < 2;
    facts.aspect_x = mpeg_.aspect_x;
    facts.aspect_y = mpeg_.aspect_y;
    facts.width = mpeg_.width;
    facts.height = mpeg_.height;
    facts.afd = mpeg_.afd;
    if (starting) {
        // Pictures before the first sequence header cannot be decoded. Kept, they would fix the
        // first video PTS, and the first picture that can be shown would wait for its time
        // behind them (up to a GOP).
        if (mpeg_.width == 0)
            return false;
        LearnFirstVideoPts(assembly.pts);
    }
    return true;
}

// Audio is held back so that it starts after the video. The distance has 1 subtracted before the
// comparison, so equal times wrap around and are dropped too: with a first video PTS of 1000,
// audio is accepted from 1001 to 8000001000. Once one packet has passed, the window is not checked
// again.
bool CFrameEmitter::AdmitAudio(const PesAssembly& assembly) {
    if (!context_.selection.video_selected.load(std::memory_order_relaxed))
        return true;
    const std::uint64_t firstVideo = context_.firstVideoPts.load(std::memory_order_relaxed);
    if (firstVideo == PesFrame::kUnknownPts)
        return false;
    if (context_.audioStartPts.load(std::memory_order_relaxed) != PesFrame::kUnknownPts)
        return true;
    // Unsigned: audio before the first video PTS wraps to a huge distance.
    if (assembly.pts - firstVideo - 1 > kAudioStartWindow)
        return false;
    context_.audioStartPts.store(assembly.pts, std::memory_order_relaxed);
    return true;
}

// Analysis comes first because it decides whether the packet is kept and may fix the first video
// PTS. Only then is the payload copied into a frame, stamped and pushed. Stream types without
// video analysis keep the defaults of VideoFacts: aspect 1:1, size 0 and no key.
void CFrameEmitter::Emit(PesAssembly& assembly, CSampleQueue& queue) {
    VideoFacts facts;
    bool keep = true;
    switch (assembly.stream_type) {
        case kStreamAvcVideo:
            keep = AnalyzeAvc(assembly, facts);
            break;
        case kStreamMpeg1Video:
        case kStreamMpeg2Video:
            keep = AnalyzeMpeg(assembly, facts);
            break;
        case kStreamMpeg1Audio:
        case kStreamMpeg2Audio:
        case kStreamLatmAudio:
        case kStreamAc3Audio:
            keep = AdmitAudio(assembly);
            break;
        default:
            break;
    }

    // Stays null both for a dropped packet and for a failed allocation, so the two cases share the
    // path to the reset.
    PesFramePtr frame;
    if (keep) {
        try {
            frame = NewPesFrame(assembly.payload.get(), assembly.Held());
        } catch (const std::bad_alloc&) {
            // Out of memory: the packet is lost, the stream goes on.
        }
    }
    if (frame) {
        frame->pts = assembly.pts;
        frame->pts_present = assembly.pts_present;
        frame->discontinuity = assembly.discontinuity;
        frame->aspect_x = facts.aspect_x;
        frame->aspect_y = facts.aspect_y;
        frame->width = facts.width;
        frame->height = facts.height;
        frame->afd = facts.afd;
        frame->stream_type = assembly.stream_type;
        frame->sync_point = facts.sync_point ? 1 : 0;
        frame->key = facts.key ? 1 : 0;
        frame->picture_count = facts.picture_count;
        frame->key_index = facts.key_index;
        // Loaded after the analysis, so the very frame that fixes the first video PTS already
        // carries it.
        frame->first_video_pts = context_.firstVideoPts.load(std::memory_order_relaxed);

        // The count is taken before this frame is added, so the throttle closes when 301 frames
        // are already waiting. The frame is pushed regardless.
        if (context_.IsFileSource() && queue.Count() > kThrottleFrames)
            context_.throttle.Reset();
        queue.Push(std::move(frame));
        // Counts pushes, so frames trimmed afterwards remain included.
        ++emitted_;
        // The bound covers the three outputs together, so trimming is given all the queues and not
        // just the one that grew.
        if (context_.frameBound.Exceeded())
            TrimOldestFrames(context_.frameBound, queues_);
    }
    // Must come last, since the payload and the time stamps are read from the assembly up to this
    // point.
    assembly.Reset();
}

}  // namespace velvica
