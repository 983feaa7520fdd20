// What the audio decoder filters share: parsing, decoding, conversion to 16-bit PCM, times.

#include "player/graph/decoders/audio_decoder_base.h"

#include <algorithm>
#include <cstring>

#include "platform/com/com_ptr.h"
#include "platform/media/media_guids.h"
#include "player/graph/decoders/packet_decoding.h"

namespace velvica::player::graph {

namespace {

// Turns compressed audio samples into timed 16-bit PCM. StartInput opens the decoder and the
// parser; Decode then feeds each sample to the parser, whose frames go through DecodeFrame to the
// decoder and on to DeliverSound, which converts, times and sends them. Drain pushes out what
// parser and decoder still hold, and Reset drops it. The codec, parser, resampler and running time
// are shared by all these steps, so StartInput has to succeed before Decode can accept anything,
// and ForgetStream undoes it.
constexpr std::int32_t kOutputBuffers = 10;
// Holds the largest frame there is: 2048 samples (AAC with SBR) of 8 channels.
constexpr std::int32_t kOutputBufferBytes = 32768;
constexpr std::int64_t kUnitsPerSecond = 10000000;

// The length in 100 ns units, rounded down. Multiplying before dividing keeps the precision: 1152
// samples at 48000 Hz give 11520000000 / 48000 = 240000, or 24 ms. The rate must not be zero;
// DeliverSound turns such frames away first.
REFERENCE_TIME SamplesToTime(std::int64_t samples, int rate) {
    return samples * kUnitsPerSecond / rate;
}

}  // namespace

CAudioDecoderBase::CAudioDecoderBase(const CLSID& clsid) : CDecoderFilter(clsid) {}

CAudioDecoderBase::~CAudioDecoderBase() = default;

AVCodecID CAudioDecoderBase::CodecForFrame(std::span<const std::uint8_t>, AVCodecID current) const {
    return current;
}

HRESULT CAudioDecoderBase::CheckInputType(const CMediaType& type) {
    return CodecForType(type) != AV_CODEC_ID_NONE ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAudioDecoderBase::StartInput(const CMediaType& type) {
    ForgetStream();
    typeCodec_ = CodecForType(type);
    if (typeCodec_ == AV_CODEC_ID_NONE)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // The format read from the input type is what GetOutputType reports until sound is decoded. If
    // the first decoded frame differs from it, DeliverSound sees a change and sends the new type
    // along.
    promised_ = PcmFormatFromCompressedType(type);
    current_ = promised_;

    parserContext_.reset(avcodec_alloc_context3(nullptr));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!parserContext_ || !packet_ || !frame_) {
        ForgetStream();
        return E_OUTOFMEMORY;
    }
    // The parser works on a context of its own: it may write what it finds into it.
    parserContext_->codec_type = AVMEDIA_TYPE_AUDIO;
    parserContext_->codec_id = typeCodec_;
    // Opened before any data arrives, so a type whose decoder is unavailable fails here and not
    // during streaming.
    const HRESULT hr = OpenDecoder(typeCodec_);
    if (FAILED(hr)) {
        ForgetStream();
        return hr;
    }
    // Reset also creates the parser, which is why it runs after typeCodec_ and parserContext_ are
    // set and why parser_ is tested only afterwards.
    Reset();
    if (!parser_) {
        ForgetStream();
        return E_FAIL;
    }
    return S_OK;
}

// Builds the new decoder in a local handle and replaces codec_ only once it is open. A failed
// switch therefore leaves the previous decoder and decoderCodec_ as they were.
HRESULT CAudioDecoderBase::OpenDecoder(AVCodecID codecId) {
    const AVCodec* decoder = avcodec_find_decoder(codecId);
    if (decoder == nullptr)
        return VFW_E_TYPE_NOT_ACCEPTED;
    CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec)
        return E_OUTOFMEMORY;
    // Packet times are in REFERENCE_TIME units, and the decoder has to be told so before it is
    // opened.
    codec->pkt_timebase = kReferenceTimeBase;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return E_FAIL;
    codec_ = std::move(codec);
    decoderCodec_ = codecId;
    return S_OK;
}

void CAudioDecoderBase::EndInput() {
    ForgetStream();
}

// Serves both as the normal end and as the clean-up of a failed StartInput. Afterwards codec_ and
// parser_ are null, which is how the other methods recognise that no stream is open.
void CAudioDecoderBase::ForgetStream() {
    parser_.reset();
    parserContext_.reset();
    codec_.reset();
    packet_.reset();
    frame_.reset();
    resampler_.reset();
    av_channel_layout_uninit(&resamplerLayout_.value);
    resamplerFormat_ = -1;
    resamplerRate_ = 0;
    resamplerChannels_ = 0;
    typeCodec_ = AV_CODEC_ID_NONE;
    decoderCodec_ = AV_CODEC_ID_NONE;
}

HRESULT CAudioDecoderBase::GetOutputType(CMediaType& type) {
    if (!codec_)
        return E_UNEXPECTED;
    type = BuildPcmType(current_);
    return S_OK;
}

std::int32_t CAudioDecoderBase::OutputBufferCount() const {
    return kOutputBuffers;
}

// The same size for every type, since channels and rate may change in mid-stream while the buffers
// stay; DeliverSound splits whatever does not fit.
std::int32_t CAudioDecoderBase::OutputBufferSize(const CMediaType&) const {
    return kOutputBufferBytes;
}

void CAudioDecoderBase::Reset() {
    if (codec_)
        avcodec_flush_buffers(codec_.get());
    // A parser cannot be flushed: a fresh one forgets the partial frame it held.
    if (parserContext_)
        parser_.reset(av_parser_init(typeCodec_));
    // Without a running time, the next sound needs a time of its own, and it is marked as
    // following a break.
    discontinuity_ = true;
    haveNext_ = false;
}

HRESULT CAudioDecoderBase::Decode(IMediaSample& sample) {
    if (!codec_ || !parser_)
        return VFW_E_NOT_CONNECTED;
    std::uint8_t* data = nullptr;
    if (FAILED(sample.GetPointer(&data)) || data == nullptr)
        return S_OK;
    // The smaller of the two lengths keeps the parser from reading past the end of the sample's
    // buffer.
    const std::int32_t length = std::min(sample.GetActualDataLength(), sample.GetSize());
    if (sample.IsDiscontinuity() == S_OK) {
        discontinuity_ = true;
        haveNext_ = false;
    }
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // A sample without a time is still decoded; its sound then continues from next_ if there is
    // one.
    std::int64_t pts = SUCCEEDED(sample.GetTime(&start, &stop)) ? start : AV_NOPTS_VALUE;

    if (!parser_)
        return S_OK;
    return ParseAndDecode(*parser_, *parserContext_, data, length, pts,
                          [this](const std::uint8_t* frame, int size, std::int64_t framePts) {
                              return DecodeFrame(frame, size, framePts);
                          });
}

HRESULT CAudioDecoderBase::Drain() {
    if (!codec_ || !parser_)
        return S_OK;
    HRESULT hr = FlushParser(*parser_, *parserContext_,
                             [this](const std::uint8_t* frame, int size, std::int64_t framePts) {
                                 return DecodeFrame(frame, size, framePts);
                             });
    // The null packet puts the decoder into draining, so that it gives up the frames it has held
    // back. It is sent only if the parser's last frames went through with S_OK.
    if (hr == S_OK && avcodec_send_packet(codec_.get(), nullptr) >= 0)
        hr = ReceiveSound();
    // Needed even after a failure: a drained decoder takes no more packets until it is flushed.
    Reset();
    return hr;
}

HRESULT CAudioDecoderBase::DecodeFrame(const std::uint8_t* data, int size, std::int64_t pts) {
    // Compared with the decoder in use, not with the type's, so a stream that has switched does
    // not reopen its decoder for every frame.
    const AVCodecID wanted = CodecForFrame({data, static_cast<std::size_t>(size)}, decoderCodec_);
    if (wanted != decoderCodec_ && FAILED(OpenDecoder(wanted)))
        return S_OK;  // no decoder for this frame: it is dropped
    return SendAndDeliver(*codec_, *packet_, *frame_, data, size, pts,
                          [this](AVFrame& decoded) { return DeliverSound(decoded); });
}

HRESULT CAudioDecoderBase::ReceiveSound() {
    return DeliverReadyFrames(*codec_, *frame_,
                              [this](AVFrame& decoded) { return DeliverSound(decoded); });
}

int CAudioDecoderBase::PrepareResampler(const AVFrame& frame) {
    const int inChannels = frame.ch_layout.nb_channels;
    if (inChannels <= 0)
        return 0;
    // The conversion is kept while sample format, rate and layout all stay the same, and rebuilt
    // when one of them differs.
    if (resampler_ && frame.format == resamplerFormat_ && frame.sample_rate == resamplerRate_ &&
        av_channel_layout_compare(&frame.ch_layout, &resamplerLayout_.value) == 0) {
        return resamplerChannels_;
    }
    resampler_.reset();
    ChannelLayout in;
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
        av_channel_layout_copy(&in.value, &frame.ch_layout) < 0) {
        // A frame that gives only a channel count gets the usual layout for that count, because
        // the conversion needs to know which channel is which.
        av_channel_layout_default(&in.value, inChannels);
    }
    ChannelLayout out;
    // Up to kMaxPcmChannels the layout passes through unchanged; above it the output takes the
    // default layout of that many channels and the resampler mixes down.
    if (inChannels > kMaxPcmChannels || av_channel_layout_copy(&out.value, &in.value) < 0)
        av_channel_layout_default(&out.value, std::min(inChannels, kMaxPcmChannels));
    SwrContext* resampler = nullptr;
    // Input and output rates are equal, so only the sample format and the channels are converted.
    if (swr_alloc_set_opts2(&resampler, &out.value, AV_SAMPLE_FMT_S16, frame.sample_rate, &in.value,
                            static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0,
                            nullptr) < 0) {
        return 0;
    }
    resampler_.reset(resampler);
    if (swr_init(resampler_.get()) < 0) {
        resampler_.reset();
        return 0;
    }
    av_channel_layout_uninit(&resamplerLayout_.value);
    // Remembers the frame's own layout, not the substituted one; otherwise a frame with an
    // unspecified layout would never match and the conversion would be rebuilt each time.
    av_channel_layout_copy(&resamplerLayout_.value, &frame.ch_layout);
    resamplerFormat_ = frame.format;
    resamplerRate_ = frame.sample_rate;
    resamplerChannels_ = out.value.nb_channels;
    return resamplerChannels_;
}

HRESULT CAudioDecoderBase::DeliverSound(const AVFrame& frame) {
    if (frame.nb_samples <= 0 || frame.sample_rate <= 0)
        return S_OK;
    const int channels = PrepareResampler(frame);
    if (channels <= 0)
        return S_OK;
    // An upper bound used to size pcm_; the count that swr_convert returns is what is timed and
    // delivered.
    const int capacity = swr_get_out_samples(resampler_.get(), frame.nb_samples);
    if (capacity <= 0)
        return S_OK;
    const PcmFormat format{channels, frame.sample_rate};
    const int blockAlign = format.BlockAlign();
    pcm_.resize(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(blockAlign));
    std::uint8_t* out = pcm_.data();
    const int converted =
        swr_convert(resampler_.get(), &out, capacity,
                    const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
    if (converted <= 0)
        return S_OK;

    // The frame's own time wins over the running one, so each timed frame corrects any drift from
    // rounding.
    std::int64_t start = frame.pts;
    if (start == AV_NOPTS_VALUE && haveNext_)
        start = next_;
    // Sound with no time to play it at (after a break, before a frame with a time) is dropped.
    if (start == AV_NOPTS_VALUE)
        return S_OK;
    next_ = start + SamplesToTime(converted, format.sampleRate);
    haveNext_ = true;
    // Compared with the last format announced, so the new type goes out once, with the first piece
    // of this frame, and later pieces carry none.
    const bool changed = format != current_;
    current_ = format;
    const CMediaType changedType = changed ? BuildPcmType(format) : CMediaType{};

    // One sample per buffer's worth; a frame larger than a buffer is split.
    const int perSample = kOutputBufferBytes / blockAlign;
    // For stereo a sample frame is 4 bytes and a buffer holds 8192 of them, so 10000 would go out
    // as 8192 and then 1808. With eight channels a buffer holds 2048.
    for (int offset = 0; offset < converted;) {
        const int count = std::min(perSample, converted - offset);
        const std::int32_t bytes = count * blockAlign;
        ComPtr<IMediaSample> sample;
        HRESULT hr = Output().GetBuffer(bytes, sample.Put());
        if (FAILED(hr))
            return hr;
        std::uint8_t* buffer = nullptr;
        hr = sample->GetPointer(&buffer);
        if (FAILED(hr))
            return hr;
        std::memcpy(buffer, pcm_.data() + static_cast<std::size_t>(offset) * blockAlign,
                    static_cast<std::size_t>(bytes));
        sample->SetActualDataLength(bytes);
        // Both times are counted from the start of the frame, so one piece ends exactly where the
        // next begins and rounding does not add up.
        REFERENCE_TIME first = start + SamplesToTime(offset, format.sampleRate);
        REFERENCE_TIME last = start + SamplesToTime(offset + count, format.sampleRate);
        sample->SetTime(&first, &last);
        sample->SetSyncPoint(true);
        if (discontinuity_) {
            sample->SetDiscontinuity(true);
            discontinuity_ = false;
        }
        // Anything but S_OK, other success codes included, ends the frame here and is returned to
        // the caller.
        hr = Output().DeliverSample(sample.Get(), changed && offset == 0 ? &changedType : nullptr);
        if (hr != S_OK)
            return hr;
        offset += count;
    }
    return S_OK;
}

}  // namespace velvica::player::graph
