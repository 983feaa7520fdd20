#pragma once
// CAudioDecoderBase: what the audio decoder filters share over libavcodec. An input sample
// (a PES payload) holds several audio frames, and a frame may run on into the next sample:
// libavcodec's parser splits the stream into frames, each is decoded, converted to
// interleaved signed 16-bit samples (libswresample; more than eight channels are mixed down
// to eight) and delivered as PCM (pcm_format.h).
//
// Times: the first frame that starts in an input sample takes the sample's time; the frames
// after it follow each other (start = the end of the one before); stop = start + duration.
// Sound with no time to follow (after a break, before a frame with a time) is dropped.
// The first sound after a break in the input carries the discontinuity. A change of channels
// or rate carries the new media type. Frames the decoder rejects are dropped.
//
// A derived filter names the decoder for its input types (CodecForType) and may switch
// decoders by what a frame's header says (CodecForFrame).

#include <cstdint>
#include <span>
#include <vector>

#include "player/graph/decoders/av_handles.h"
#include "player/graph/decoders/decoder_filter.h"
#include "player/graph/decoders/pcm_format.h"

namespace velvica::player::graph {

class CAudioDecoderBase : public CDecoderFilter {
protected:
    explicit CAudioDecoderBase(const CLSID& clsid);
    ~CAudioDecoderBase() override;

    // The decoder for an input type; AV_CODEC_ID_NONE refuses the type. Its parser splits
    // the frames.
    virtual AVCodecID CodecForType(const CMediaType& type) const = 0;
    // The decoder a frame needs, given the one in use: `current` unless the frame's header
    // names another.
    virtual AVCodecID CodecForFrame(std::span<const std::uint8_t> frame, AVCodecID current) const;

    HRESULT CheckInputType(const CMediaType& type) final;
    HRESULT StartInput(const CMediaType& type) final;
    void EndInput() final;
    HRESULT GetOutputType(CMediaType& type) final;
    std::int32_t OutputBufferCount() const final;
    std::int32_t OutputBufferSize(const CMediaType& type) const final;
    HRESULT Decode(IMediaSample& sample) final;
    HRESULT Drain() final;
    void Reset() final;

private:
    // A channel layout that frees itself.
    struct ChannelLayout {
        AVChannelLayout value{};
        ChannelLayout() = default;
        ChannelLayout(const ChannelLayout&) = delete;
        ChannelLayout& operator=(const ChannelLayout&) = delete;
        ~ChannelLayout() { av_channel_layout_uninit(&value); }
    };

    HRESULT OpenDecoder(AVCodecID codec);
    HRESULT DecodeFrame(const std::uint8_t* data, int size, std::int64_t pts);
    HRESULT ReceiveSound();
    HRESULT DeliverSound(const AVFrame& frame);
    // Sets up the conversion for `frame`'s format; the channels it delivers.
    int PrepareResampler(const AVFrame& frame);
    void ForgetStream();

    AVCodecID typeCodec_ = AV_CODEC_ID_NONE;
    AVCodecID decoderCodec_ = AV_CODEC_ID_NONE;
    CodecContextPtr parserContext_;
    ParserPtr parser_;
    CodecContextPtr codec_;
    PacketPtr packet_;
    FramePtr frame_;

    ResamplerPtr resampler_;
    ChannelLayout resamplerLayout_;
    int resamplerFormat_ = -1;
    int resamplerRate_ = 0;
    int resamplerChannels_ = 0;
    std::vector<std::uint8_t> pcm_;

    PcmFormat promised_;
    PcmFormat current_;
    bool discontinuity_ = true;
    bool haveNext_ = false;
    REFERENCE_TIME next_ = 0;  // where the last sound delivered ended
};

}  // namespace velvica::player::graph
