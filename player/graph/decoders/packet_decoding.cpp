// The decoders' send/receive loop.

#include "player/graph/decoders/packet_decoding.h"

#include <cstring>

namespace velvica::player::graph {

namespace {

// Receive errors in a row after which the frames still queued are given up.
constexpr int kMaxReceiveErrors = 16;

}  // namespace

// Feeds one compressed packet and hands on whatever the codec can return for it. The shared packet
// and frame belong to the caller and are reused by later calls, so nothing in them may be relied
// on afterwards.
HRESULT SendAndDeliver(AVCodecContext& codec, AVPacket& packet, AVFrame& frame,
                       const std::uint8_t* data, int size, std::int64_t pts,
                       const FrameDelivery& deliver) {
    // An early return further down can leave the previous data in the shared packet. av_new_packet
    // would overwrite that reference without releasing it.
    av_packet_unref(&packet);
    if (av_new_packet(&packet, size) < 0)
        return E_OUTOFMEMORY;
    std::memcpy(packet.data, data, static_cast<std::size_t>(size));
    packet.pts = pts;
    // EAGAIN means the codec takes no input until its finished frames are read. It has not
    // consumed the packet, so the same one is sent again after they are delivered.
    if (avcodec_send_packet(&codec, &packet) == AVERROR(EAGAIN)) {
        const HRESULT hr = DeliverReadyFrames(codec, frame, deliver);
        if (hr != S_OK)
            return hr;
        avcodec_send_packet(&codec, &packet);
    }
    // A packet the decoder rejects is dropped; what it still has comes out below.
    av_packet_unref(&packet);
    return DeliverReadyFrames(codec, frame, deliver);
}

HRESULT DeliverReadyFrames(AVCodecContext& codec, AVFrame& frame, const FrameDelivery& deliver) {
    int errors = 0;
    for (;;) {
        const int received = avcodec_receive_frame(&codec, &frame);
        // Both are normal ends: EAGAIN asks for more input, and EOF follows a drain packet once
        // the last frame is out.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return S_OK;
        if (received < 0) {
            // Only an unbroken run counts, as a good frame sets the count back to 0. The 16th
            // error in a row ends the loop with S_OK, so a codec that keeps failing cannot hold
            // the thread here.
            if (++errors >= kMaxReceiveErrors)
                return S_OK;
            continue;
        }
        errors = 0;
        const HRESULT hr = deliver(frame);
        // Released before the result is looked at, so a failed delivery leaves no picture behind.
        // A delivery that wants the data for longer must copy it or take its own reference.
        av_frame_unref(&frame);
        if (hr != S_OK)
            return hr;
    }
}

HRESULT ParseAndDecode(AVCodecParserContext& parser, AVCodecContext& context,
                       const std::uint8_t* data, int length, std::int64_t pts,
                       const UnitDecoding& decode) {
    const std::uint8_t* rest = data;
    int left = length > 0 ? length : 0;
    while (left > 0) {
        std::uint8_t* unit = nullptr;
        int unitSize = 0;
        const int used = av_parser_parse2(&parser, &context, &unit, &unitSize, rest, left, pts,
                                          AV_NOPTS_VALUE, 0);
        // The time belongs to the unit that starts in this data; the parser keeps it.
        pts = AV_NOPTS_VALUE;
        if (used < 0)
            break;
        rest += used;
        left -= used;
        // The parser may return a unit while consuming nothing, when the unit ended with earlier
        // bytes. The loop therefore goes on after a unit even if `used` is 0, and stops only when
        // there is neither a unit nor progress.
        if (unitSize > 0) {
            const HRESULT hr = decode(unit, unitSize, parser.pts);
            if (hr != S_OK)
                return hr;
        } else if (used == 0) {
            break;
        }
    }
    return S_OK;
}

HRESULT FlushParser(AVCodecParserContext& parser, AVCodecContext& context,
                    const UnitDecoding& decode) {
    std::uint8_t* unit = nullptr;
    int unitSize = 0;
    // Empty input is the parser's signal for the end of the data.
    av_parser_parse2(&parser, &context, &unit, &unitSize, nullptr, 0, AV_NOPTS_VALUE,
                     AV_NOPTS_VALUE, 0);
    return unitSize > 0 ? decode(unit, unitSize, parser.pts) : S_OK;
}

}  // namespace velvica::player::graph
