// The video decoder filter.

#include "player/graph/decoders/video_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/mem.h>
}

#include "platform/com/com_ptr.h"
#include "platform/media/format_blocks.h"
#include "platform/media/media_guids.h"
#include "player/graph/decoders/avc_config.h"
#include "player/graph/decoders/packet_decoding.h"
#include "player/graph/graph_interfaces.h"

namespace velvica::player::graph {

namespace {

// Turns compressed video samples into timed I420 pictures. StartInput builds the codec and, where
// samples are not whole pictures, a parser; Decode then passes data through the parser, if there
// is one, to DecodePacket, and each picture that comes out ends in DeliverPicture. Drain pushes
// out what parser and codec still hold. Three flags carry state from picture to picture: whether a
// key picture is awaited, whether a break must still be announced, and whether an end time is
// known to continue from. Reset puts them back to their starting values and renews the parser.
constexpr std::int32_t kOutputBuffers = 4;
// Errors in a row after which the decoder is not asked for more pictures of one packet.
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

AVCodecID CodecFor(const GUID& subtype) {
    if (subtype == MEDIASUBTYPE_MPEG2_VIDEO)
        return AV_CODEC_ID_MPEG2VIDEO;
    if (subtype == MEDIASUBTYPE_MPEG1Video)
        return AV_CODEC_ID_MPEG1VIDEO;
    if (subtype == MEDIASUBTYPE_H264 || subtype == MEDIASUBTYPE_AVC1)
        return AV_CODEC_ID_H264;
    // CheckInputType turns this value into a refusal, so a new subtype has to be added here to be
    // accepted.
    return AV_CODEC_ID_NONE;
}

}  // namespace

CVideoDecoder::CVideoDecoder() : CDecoderFilter(CLSID_VideoDecoder) {}

CVideoDecoder::~CVideoDecoder() {
    // Done here because the members and this class's overrides are gone by the time the base
    // destructor runs.
    Stop();
}

HRESULT CVideoDecoder::CheckInputType(const CMediaType& type) {
    return type.majortype == MEDIATYPE_Video && CodecFor(type.subtype) != AV_CODEC_ID_NONE
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

// Builds everything for a new stream from scratch. Failures after the codec context is allocated
// go through ForgetStream, so a null `codec_` keeps meaning that there is no stream.
HRESULT CVideoDecoder::StartInput(const CMediaType& type) {
    ForgetStream();
    codecId_ = CodecFor(type.subtype);
    const bool h264 = codecId_ == AV_CODEC_ID_H264;
    if (!FormatFromCompressedType(type, h264, promised_)) {
        // No format block: the defaults of an empty one.
        CMediaType unknown;
        unknown.AllocFormat<VIDEOINFOHEADER2>(FORMAT_VideoInfo2);
        FormatFromCompressedType(unknown, false, promised_);
    }
    // Until a picture is decoded, the promised format is the current one; GetOutputType reports
    // it, and the first picture is compared with it.
    current_ = promised_;

    const std::span<const std::uint8_t> sequenceHeader = SequenceHeaderOf(type);
    useParser_ = true;
    if (type.subtype == MEDIASUBTYPE_AVC1) {
        // The configuration record tells the codec how long the length prefixes are, so whole
        // samples can go to it directly.
        extradata_ = BuildAvcConfig(sequenceHeader, NalLengthSizeOf(type));
        // Without parameter sets the samples can only be read as a byte stream.
        useParser_ = extradata_.empty();
    } else {
        extradata_.assign(sequenceHeader.begin(), sequenceHeader.end());
    }

    const AVCodec* decoder = avcodec_find_decoder(codecId_);
    if (decoder == nullptr)
        return VFW_E_TYPE_NOT_ACCEPTED;
    codec_.reset(avcodec_alloc_context3(decoder));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!codec_ || !packet_ || !frame_) {
        ForgetStream();
        return E_OUTOFMEMORY;
    }
    codec_->thread_count = kDecoderThreads;
    codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    codec_->pkt_timebase = kReferenceTimeBase;
    // Has to come before avcodec_open2, which reads the extradata while opening.
    if (!SetExtradata(*codec_)) {
        ForgetStream();
        return E_OUTOFMEMORY;
    }
    if (avcodec_open2(codec_.get(), decoder, nullptr) < 0) {
        ForgetStream();
        return E_FAIL;
    }
    if (useParser_) {
        // This context is allocated without a codec and is not opened; it only gives the parser
        // the codec's identity and the extradata.
        parserContext_.reset(avcodec_alloc_context3(nullptr));
        if (!parserContext_ || !SetExtradata(*parserContext_)) {
            ForgetStream();
            return E_OUTOFMEMORY;
        }
        parserContext_->codec_type = AVMEDIA_TYPE_VIDEO;
        parserContext_->codec_id = codecId_;
    }
    // Reset creates the parser, so it must follow the setup of `parserContext_`. The check below
    // catches a parser that could not be created.
    Reset();
    if (useParser_ && !parser_) {
        ForgetStream();
        return E_FAIL;
    }
    return S_OK;
}

bool CVideoDecoder::SetExtradata(AVCodecContext& context) const {
    if (extradata_.empty())
        return true;
    // Allocated with libavutil because avcodec_free_context frees it the same way. The zeroed
    // padding is there for bit readers that run past the end.
    context.extradata =
        static_cast<std::uint8_t*>(av_mallocz(extradata_.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (context.extradata == nullptr)
        return false;
    std::memcpy(context.extradata, extradata_.data(), extradata_.size());
    context.extradata_size = static_cast<int>(extradata_.size());
    return true;
}

void CVideoDecoder::EndInput() {
    ForgetStream();
}

// Leaves the object as it was before StartInput as far as libavcodec is concerned. `promised_` and
// `current_` keep their values until the next StartInput.
void CVideoDecoder::ForgetStream() {
    parser_.reset();
    parserContext_.reset();
    codec_.reset();
    packet_.reset();
    frame_.reset();
    writer_.Reset();
    extradata_.clear();
}

HRESULT CVideoDecoder::GetOutputType(CMediaType& type) {
    if (!codec_)
        return E_UNEXPECTED;
    type = BuildI420Type(current_);
    return S_OK;
}

std::int32_t CVideoDecoder::OutputBufferCount() const {
    return kOutputBuffers;
}

std::int32_t CVideoDecoder::OutputBufferSize(const CMediaType& type) const {
    std::int32_t size = I420ImageSize(promised_.width, promised_.height);
    // The larger of the promised size and the size in the type wins, so buffers fit either. The
    // height may be negative in a bitmap header, where the sign gives the row order; hence
    // std::abs.
    if (const VIDEOINFOHEADER2* header = type.FormatAs<VIDEOINFOHEADER2>())
        size = std::max(
            size, I420ImageSize(header->bmiHeader.biWidth, std::abs(header->bmiHeader.biHeight)));
    return std::max(size, 1);
}

void CVideoDecoder::Reset() {
    // Flushing also ends the drained state: after a null packet the codec accepts no more data
    // until this call.
    if (codec_)
        avcodec_flush_buffers(codec_.get());
    // A parser cannot be flushed: a fresh one forgets the partial picture it held.
    if (parserContext_)
        parser_.reset(av_parser_init(codecId_));
    waitForKey_ = true;
    discontinuity_ = true;
    // An end time from before the break must not be used to time a picture after it.
    haveNext_ = false;
}

HRESULT CVideoDecoder::Decode(IMediaSample& sample) {
    if (!codec_)
        return VFW_E_NOT_CONNECTED;
    std::uint8_t* data = nullptr;
    if (FAILED(sample.GetPointer(&data)) || data == nullptr)
        return S_OK;
    // The reported data length is capped at the buffer's size.
    const std::int32_t length = std::min(sample.GetActualDataLength(), sample.GetSize());
    if (sample.IsDiscontinuity() == S_OK) {
        discontinuity_ = true;
        waitForKey_ = true;
        haveNext_ = false;
    }
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // Only the start is passed on; the stop time is worked out for each picture in DeliverPicture.
    // A sample without a time sends AV_NOPTS_VALUE.
    std::int64_t pts = SUCCEEDED(sample.GetTime(&start, &stop)) ? start : AV_NOPTS_VALUE;
    if (length <= 0)
        return S_OK;
    if (!parser_)
        return DecodePacket(data, length, pts);

    return ParseAndDecode(*parser_, *parserContext_, data, length, pts,
                          [this](const std::uint8_t* picture, int size, std::int64_t picturePts) {
                              return DecodePacket(picture, size, picturePts);
                          });
}

HRESULT CVideoDecoder::Drain() {
    if (!codec_)
        return S_OK;
    HRESULT hr = S_OK;
    // The parser's last picture must go in before the null packet, since the codec refuses data
    // once draining has begun.
    if (parser_) {
        hr = FlushParser(*parser_, *parserContext_,
                         [this](const std::uint8_t* picture, int size, std::int64_t picturePts) {
                             return DecodePacket(picture, size, picturePts);
                         });
    }
    if (hr == S_OK && avcodec_send_packet(codec_.get(), nullptr) >= 0)
        hr = ReceivePictures();
    // Ready for a stream that starts again.
    Reset();
    return hr;
}

HRESULT CVideoDecoder::DecodePacket(const std::uint8_t* data, int size, std::int64_t pts) {
    return SendAndDeliver(*codec_, *packet_, *frame_, data, size, pts,
                          [this](AVFrame& decoded) { return DeliverPicture(decoded); });
}

HRESULT CVideoDecoder::ReceivePictures() {
    return DeliverReadyFrames(*codec_, *frame_,
                              [this](AVFrame& decoded) { return DeliverPicture(decoded); });
}

DecodedVideoFormat CVideoDecoder::FormatOf(const AVFrame& frame) const {
    DecodedVideoFormat format;
    format.width = frame.width;
    format.height = frame.height;
    AVRational sar = frame.sample_aspect_ratio;
    // A ratio with a zero term means unknown in libavcodec, so the stream-wide value is tried
    // next.
    if (sar.num <= 0 || sar.den <= 0)
        sar = codec_->sample_aspect_ratio;
    DisplayAspect(frame.width, frame.height, sar.num, sar.den, format.aspectX, format.aspectY);
    if (frame.interlaced_frame != 0) {
        format.interlaceFlags = frame.top_field_first != 0
                                    ? AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First
                                    : AMINTERLACE_IsInterlaced;
    }
    const AVRational rate = codec_->framerate;
    // Duration in 100 ns units: 25/1 gives 10000000 * 1 / 25 = 400000, and 30000/1001 gives 333666
    // after integer division. Without a valid rate, the input type's duration is used.
    format.avgTimePerFrame = rate.num > 0 && rate.den > 0 ? kUnitsPerSecond * rate.den / rate.num
                                                          : promised_.avgTimePerFrame;
    return format;
}

HRESULT CVideoDecoder::DeliverPicture(const AVFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0)
        return S_OK;
    const bool key = frame.key_frame != 0 || frame.pict_type == AV_PICTURE_TYPE_I;
    if (waitForKey_ && !key)
        return S_OK;
    // Times are tried in order: the codec's best estimate, the picture's own timestamp, then the
    // end of the last picture delivered.
    std::int64_t start = frame.best_effort_timestamp;
    if (start == AV_NOPTS_VALUE)
        start = frame.pts;
    if (start == AV_NOPTS_VALUE && haveNext_)
        start = next_;
    // A picture with no time to show it at (after a break, before a picture with a time) is
    // dropped.
    if (start == AV_NOPTS_VALUE)
        return S_OK;
    // Cleared only after a time is found. A key picture dropped for want of one leaves the wait
    // on, so the pictures that depend on it are dropped as well.
    waitForKey_ = false;

    const DecodedVideoFormat format = FormatOf(frame);
    const std::int32_t size = I420ImageSize(format.width, format.height);
    if (size <= 0)
        return S_OK;
    ComPtr<IMediaSample> sample;
    HRESULT hr = Output().GetBuffer(size, sample.Put());
    if (hr == VFW_E_BUFFER_OVERFLOW)
        return S_OK;  // no buffer for a picture this large: it is dropped
    if (FAILED(hr))
        return hr;
    std::uint8_t* buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer)) || !writer_.Write(frame, buffer))
        return S_OK;
    sample->SetActualDataLength(size);

    REFERENCE_TIME first = start;
    // `repeat_pict` counts extra half durations: with 400000 and a value of 1, the picture lasts
    // 400000 * 3 / 2 = 600000. The multiplication comes first to keep the half.
    REFERENCE_TIME stop = start + format.avgTimePerFrame * (2 + frame.repeat_pict) / 2;
    sample->SetTime(&first, &stop);
    next_ = stop;
    haveNext_ = true;
    sample->SetSyncPoint(key);
    // Cleared only once a picture has been written to a buffer, so when one is dropped above, the
    // next still announces the break.
    if (discontinuity_) {
        sample->SetDiscontinuity(true);
        discontinuity_ = false;
    }

    const bool changed = !format.SameShape(current_);
    // Updated before delivery, so the new type goes with the first picture of the new shape and
    // not with those that follow.
    current_ = format;
    if (!changed)
        return Output().DeliverSample(sample.Get(), nullptr);
    const CMediaType type = BuildI420Type(format);
    return Output().DeliverSample(sample.Get(), &type);
}

}  // namespace velvica::player::graph
