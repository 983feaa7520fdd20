// Deinterlacer: the libavfilter graph "buffer -> bwdif/yadif -> buffersink".

#include "player/graph/renderers/deinterlacer.h"

#include <array>
#include <cstdio>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
}

namespace velvica::player::graph {

namespace {

// Each picture is copied into a frame of its own, pushed into the source end of a filter graph,
// and whatever the graph has finished is pulled from the sink end. Open must succeed before Push,
// and Drain ends the stream and closes the graph, so more input needs another Open. The graph
// pointer alone decides whether the object is open; the mode and size survive a Close. Times enter
// in 100-ns units and are converted back to them on the way out.
constexpr AVRational kTimeBase{1, static_cast<int>(kUnitsPerSecond)};
// Pictures larger than this are deinterlaced on several threads.
constexpr std::int64_t kSlicedArea = 720 * 576;

// The order is the order of preference. The trailing format filter keeps the output in the
// three-plane layout that DeinterlacedPicture promises.
constexpr std::array<DeinterlaceModeInfo, 2> kModes{{
    {kDeinterlaceBwdif, "bwdif=mode=send_field:parity=auto:deint=all,format=yuv420p", 2},
    {kDeinterlaceYadif, "yadif=mode=send_frame:parity=auto:deint=all,format=yuv420p", 1},
}};

}  // namespace

std::span<const DeinterlaceModeInfo> DeinterlaceModes() {
    return kModes;
}

const DeinterlaceModeInfo* FindDeinterlaceMode(const GUID& mode) {
    for (const DeinterlaceModeInfo& info : kModes) {
        // The result points into the static table, so it stays valid and must not be freed.
        if (info.mode == mode)
            return &info;
    }
    return nullptr;
}

void AvFrameDeleter::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}

Deinterlacer::~Deinterlacer() {
    Close();
}

void Deinterlacer::Close() {
    // The graph owns both filter contexts and frees them with itself, so the two pointers would
    // dangle if they were kept.
    avfilter_graph_free(&graph_);
    source_ = nullptr;
    sink_ = nullptr;
}

int Deinterlacer::OutputsPerFrame() const {
    // Before the first Open the mode is GUID_NULL, which matches no entry, so the answer is 1.
    const DeinterlaceModeInfo* info = FindDeinterlaceMode(mode_);
    return info != nullptr ? info->outputsPerFrame : 1;
}

bool Deinterlacer::Open(const GUID& mode, std::int32_t width, std::int32_t height,
                        bool topFieldFirst) {
    Close();
    const DeinterlaceModeInfo* info = FindDeinterlaceMode(mode);
    // The filters need at least three lines per field.
    if (info == nullptr || width < 1 || height < 6)
        return false;
    mode_ = mode;
    width_ = width;
    height_ = height;
    topFieldFirst_ = topFieldFirst;

    graph_ = avfilter_graph_alloc();
    if (graph_ == nullptr)
        return false;
    // Standard definition is cheap enough for the receiving thread alone; larger pictures
    // are cut into slices over the processors.
    graph_->nb_threads = std::int64_t{width} * height > kSlicedArea ? 0 : 1;
    char args[160];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1",
                  width, height, static_cast<int>(AV_PIX_FMT_YUV420P), kTimeBase.num,
                  kTimeBase.den);
    AVFilterInOut* outputs = nullptr;
    AVFilterInOut* inputs = nullptr;
    bool ok = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args,
                                           nullptr, graph_) >= 0 &&
              avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out",
                                           nullptr, nullptr, graph_) >= 0;
    if (ok) {
        outputs = avfilter_inout_alloc();
        inputs = avfilter_inout_alloc();
        ok = outputs != nullptr && inputs != nullptr;
    }
    if (ok) {
        // The names are seen from the parsed chain: the source's open output feeds the chain's
        // input, labelled "in", and the sink's open input takes its "out". The labels must be heap
        // copies because avfilter_inout_free frees them.
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source_;
        outputs->pad_idx = 0;
        outputs->next = nullptr;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_;
        inputs->pad_idx = 0;
        inputs->next = nullptr;
        // Parsing takes the lists over and leaves in them only what is still unlinked, so both are
        // freed afterwards on success and failure alike; null lists are fine.
        ok = avfilter_graph_parse_ptr(graph_, info->filter, &inputs, &outputs, nullptr) >= 0 &&
             avfilter_graph_config(graph_, nullptr) >= 0;
    }
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (!ok)
        Close();
    return ok;
}

bool Deinterlacer::Push(const std::uint8_t* const planes[3], const std::int32_t pitches[3],
                        std::optional<REFERENCE_TIME> start,
                        std::vector<DeinterlacedPicture>& out) {
    if (!IsOpen())
        return false;
    AvFramePtr frame(av_frame_alloc());
    if (!frame)
        return false;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width_;
    frame->height = height_;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return false;
    const std::uint8_t* sourcePlanes[4] = {planes[0], planes[1], planes[2], nullptr};
    const int sourcePitches[4] = {pitches[0], pitches[1], pitches[2], 0};
    // The filter keeps pictures after Push returns, so it needs its own copy and the caller may
    // reuse its planes. The copy goes row by row, as the pitches can differ from the frame's line
    // sizes.
    av_image_copy(frame->data, frame->linesize, sourcePlanes, sourcePitches, AV_PIX_FMT_YUV420P,
                  width_, height_);
    frame->pts = start ? *start : AV_NOPTS_VALUE;
    frame->interlaced_frame = 1;
    // With parity=auto the filters read the field order from this flag on each frame.
    frame->top_field_first = topFieldFirst_ ? 1 : 0;
    // Without flags the source takes over the frame's buffers and leaves the frame empty; the
    // smart pointer then frees just the shell.
    if (av_buffersrc_add_frame_flags(source_, frame.get(), 0) < 0) {
        Close();
        return false;
    }
    Collect(out);
    return true;
}

void Deinterlacer::Drain(std::vector<DeinterlacedPicture>& out) {
    if (!IsOpen())
        return;
    // A null frame marks the end of the input, which makes the filter release the picture it was
    // holding for lookahead. The source accepts nothing after that, hence the Close.
    if (av_buffersrc_add_frame_flags(source_, nullptr, 0) >= 0)
        Collect(out);
    Close();
}

void Deinterlacer::Collect(std::vector<DeinterlacedPicture>& out) {
    const AVRational timeBase = av_buffersink_get_time_base(sink_);
    for (;;) {
        AvFramePtr frame(av_frame_alloc());
        // A negative result also covers the normal cases, more input needed and end of stream, so
        // the loop simply ends with what it has collected.
        if (!frame || av_buffersink_get_frame(sink_, frame.get()) < 0)
            return;
        DeinterlacedPicture picture;
        if (frame->pts != AV_NOPTS_VALUE)
            picture.start = av_rescale_q(frame->pts, timeBase, kTimeBase);
        picture.frame = std::move(frame);
        out.push_back(std::move(picture));
    }
}

}  // namespace velvica::player::graph
