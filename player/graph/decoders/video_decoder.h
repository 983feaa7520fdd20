#pragma once
// CVideoDecoder: the video decoder filter (CLSID_VideoDecoder) over libavcodec: MPEG-1 and
// MPEG-2 video, and H.264 as an Annex B byte stream (H264) or length-prefixed (AVC1). Its
// output is planar I420 (decoded_video_format.h).
//
// Samples are split into pictures by libavcodec's parser (AVC1 samples are whole pictures
// already) and decoded with frame threads. Each picture keeps the time of the sample it
// started in through the decoder's reordering; a picture without one follows the one
// before, and one with no time to follow (right after a break) is dropped. Key pictures
// are sync points. After a break in the input (a discontinuity, the start, a flush or a
// stop) pictures are dropped until the first key picture, which carries the discontinuity
// on. A picture whose size, aspect or interlacing differs from the last carries the new
// media type. Data the decoder rejects is dropped.

#include <cstdint>
#include <vector>

#include "player/graph/decoders/av_handles.h"
#include "player/graph/decoders/decoded_video_format.h"
#include "player/graph/decoders/decoder_filter.h"
#include "player/graph/decoders/i420_writer.h"

namespace velvica::player::graph {

class CVideoDecoder final : public CDecoderFilter {
public:
    CVideoDecoder();

    // Frame threads libavcodec decodes with.
    static constexpr int kDecoderThreads = 2;

protected:
    ~CVideoDecoder() override;

    HRESULT CheckInputType(const CMediaType& type) override;
    HRESULT StartInput(const CMediaType& type) override;
    void EndInput() override;
    HRESULT GetOutputType(CMediaType& type) override;
    std::int32_t OutputBufferCount() const override;
    std::int32_t OutputBufferSize(const CMediaType& type) const override;
    HRESULT Decode(IMediaSample& sample) override;
    HRESULT Drain() override;
    void Reset() override;

private:
    // One picture's data into the decoder, then every picture it gives back out.
    HRESULT DecodePacket(const std::uint8_t* data, int size, std::int64_t pts);
    HRESULT ReceivePictures();
    HRESULT DeliverPicture(const AVFrame& frame);
    DecodedVideoFormat FormatOf(const AVFrame& frame) const;
    void ForgetStream();
    // Copies the extradata into `context` (libavcodec owns the copy); false without memory.
    bool SetExtradata(AVCodecContext& context) const;

    AVCodecID codecId_ = AV_CODEC_ID_NONE;
    bool useParser_ = true;
    std::vector<std::uint8_t> extradata_;
    CodecContextPtr codec_;
    // The parser works on a context of its own: it writes what it finds into it.
    CodecContextPtr parserContext_;
    ParserPtr parser_;
    PacketPtr packet_;
    FramePtr frame_;
    I420Writer writer_;

    // What the input type promised, and the format of the last picture delivered.
    DecodedVideoFormat promised_;
    DecodedVideoFormat current_;

    bool waitForKey_ = true;
    bool discontinuity_ = true;
    bool haveNext_ = false;
    REFERENCE_TIME next_ = 0;  // where the last picture delivered ended
};

}  // namespace velvica::player::graph
