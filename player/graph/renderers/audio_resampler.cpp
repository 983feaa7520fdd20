// AudioResampler over libswresample.

#include "player/graph/renderers/audio_resampler.h"

#include <limits>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace velvica::player::graph {

namespace {

// Wraps one swresample context that exists only between a successful Configure and the next Free,
// so the null context doubles as the unconfigured state. Configure builds it, Convert feeds it
// blocks and sizes the output to what came out, and Reset rebuilds it from the remembered formats.
constexpr int kMaxChannels = 8;

bool Valid(SoundFormat format) {
    return format.channels >= 1 && format.channels <= kMaxChannels && format.rate > 0;
}

}  // namespace

AudioResampler::~AudioResampler() {
    Free();
}

void AudioResampler::Free() {
    // swr_free also nulls the pointer, so calling this twice is harmless.
    swr_free(&context_);
}

bool AudioResampler::Configure(SoundFormat in, SoundFormat out) {
    Free();
    in_ = {};
    out_ = {};
    if (!Valid(in) || !Valid(out))
        return false;
    AVChannelLayout inLayout;
    AVChannelLayout outLayout;
    av_channel_layout_default(&inLayout, in.channels);
    av_channel_layout_default(&outLayout, out.channels);
    SwrContext* context = nullptr;
    int ret = swr_alloc_set_opts2(&context, &outLayout, AV_SAMPLE_FMT_S16, out.rate, &inLayout,
                                  AV_SAMPLE_FMT_S16, in.rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (ret < 0 || context == nullptr) {
        swr_free(&context);
        return false;
    }
    ret = swr_init(context);
    if (ret < 0) {
        swr_free(&context);
        return false;
    }
    context_ = context;
    in_ = in;
    out_ = out;
    return true;
}

REFERENCE_TIME AudioResampler::Delay() const {
    if (context_ == nullptr)
        return 0;
    // The base passed in is the unit of the answer: 480 frames held at 48000 Hz give 100000, which
    // is 10 ms.
    return swr_get_delay(context_, kUnitsPerSecond);
}

bool AudioResampler::Convert(const std::uint8_t* data, std::size_t frames,
                             std::vector<std::uint8_t>& out) {
    out.clear();
    if (context_ == nullptr || frames > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    if (frames == 0)
        return true;  // (no input to swresample means: flush what it holds)
    const int inFrames = static_cast<int>(frames);
    // An upper bound that counts the sound already held back; the buffer is cut to the real count
    // after the conversion. For stereo, 441 converted frames leave 1764 bytes.
    const int room = swr_get_out_samples(context_, inFrames);
    if (room < 0)
        return false;
    const std::size_t frameBytes = static_cast<std::size_t>(out_.channels) * 2;
    out.resize(static_cast<std::size_t>(room) * frameBytes);
    std::uint8_t* outPlanes[] = {out.data()};
    const std::uint8_t* inPlanes[] = {data};
    const int converted = swr_convert(context_, outPlanes, room, inPlanes, inFrames);
    if (converted < 0) {
        out.clear();
        return false;
    }
    out.resize(static_cast<std::size_t>(converted) * frameBytes);
    return true;
}

void AudioResampler::Reset() {
    if (context_ != nullptr)
        Configure(in_, out_);
}

}  // namespace velvica::player::graph
