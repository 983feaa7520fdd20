#pragma once
// CFrameEmitter: turns a complete PES packet of an assembly into a PesFrame on its output's
// queue, by the rules of each stream type:
//  - H.264: the packet is analysed for access units and key pictures; until the first video
//    PTS is known, packets without a key picture are dropped, and the first one kept fixes
//    the first video PTS.
//  - MPEG-1/2 video: analysed for fields and key pictures; until the first video PTS is
//    known, packets without a sequence header are dropped, and the first one kept fixes the
//    first video PTS.
//  - Audio, when a video stream is selected: dropped until the first video PTS is known;
//    then the first packet kept must lie after it (by at most 8000000000 ticks) and fixes
//    the audio start PTS, after which audio passes unchecked.
//  - Anything else passes as it is.
// File source: a queue above 300 frames closes the throttle. After every push the queues are
// trimmed to their memory bound. The assembly is reset whatever became of its packet.
//
// Used by the demuxing thread only.

#include <array>
#include <cstdint>

#include "filter/demux/video_probe_state.h"
#include "filter/input/pes_assembly.h"
#include "filter/input/pipeline_context.h"
#include "filter/input/sample_queue.h"

namespace velvica {

class CFrameEmitter {
public:
    // File source: a queue holding more than this many frames closes the throttle.
    static constexpr std::int32_t kThrottleFrames = 300;
    // Audio may start at most this many ticks after the first video PTS.
    static constexpr std::uint64_t kAudioStartWindow = 0x1DCD64FFF;

    explicit CFrameEmitter(PipelineContext& context);

    void Emit(PesAssembly& assembly, CSampleQueue& queue);

    // Frames pushed so far (for diagnostics and benchmarks).
    std::uint64_t FramesEmitted() const noexcept { return emitted_; }

private:
    struct VideoFacts {
        std::int32_t picture_count = 0;
        bool key = false;
        bool sync_point = false;
        std::int32_t key_index = 0;
        std::int32_t aspect_x = 1;
        std::int32_t aspect_y = 1;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::uint8_t afd = 0;
    };

    // False when the packet is to be dropped.
    bool AnalyzeAvc(const PesAssembly& assembly, VideoFacts& facts);
    bool AnalyzeMpeg(const PesAssembly& assembly, VideoFacts& facts);
    bool AdmitAudio(const PesAssembly& assembly);
    void LearnFirstVideoPts(std::uint64_t pts);

    PipelineContext& context_;
    demux::MpegVideoPesInfo mpeg_;
    demux::AvcPesInfo avc_;
    std::array<CSampleQueue*, 3> queues_;
    std::uint64_t emitted_ = 0;
};

}  // namespace velvica
