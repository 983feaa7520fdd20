// CTsDemuxer's PES probing: the first PES packets of every stream it can play are handed to
// the stream-header readers until the stream's format is known, and the play-time analysis
// of the played video stream.

#include "filter/demux/audio_headers.h"
#include "filter/demux/avc_headers.h"
#include "filter/demux/mpeg_video_headers.h"
#include "filter/demux/program_tables.h"
#include "filter/demux/ts_demuxer.h"
#include "filter/demux/ts_packet.h"

namespace velvica::demux {

namespace {

// The stream_type values the probe tells apart. 0x06 does not name a format by itself, so such a
// stream is probed only when its declared_type is 0x81.
constexpr std::uint16_t kMpeg1Video = 0x01;
constexpr std::uint16_t kMpeg2Video = 0x02;
constexpr std::uint16_t kMpeg1Audio = 0x03;
constexpr std::uint16_t kMpeg2Audio = 0x04;
constexpr std::uint16_t kPrivateData = 0x06;
constexpr std::uint16_t kLatmAudio = 0x11;
constexpr std::uint16_t kAvcVideo = 0x1B;
constexpr std::uint16_t kAc3Audio = 0x81;

}  // namespace

HRESULT CTsDemuxer::ParsePesPacket(const std::uint8_t* chunk, std::int32_t offset,
                                   PesHeaderInfo& info) const {
    return ReadPesHeader(chunk, offset, info);
}

// Works on one packet at a time. A packet that starts a PES packet goes to the reader for its
// stream type; a later packet of the same PES packet matters only to video, which is gathered
// across packets. Audio headers are therefore looked for only in the packet that holds the PES
// start.
HRESULT CTsDemuxer::ParsePesPacket(const std::uint8_t* chunk, std::int32_t offset, int program,
                                   int stream) {
    const std::uint8_t* packet = chunk + offset;
    const std::int32_t payload = PayloadOffset(packet);
    if (payload < 0)
        return E_FAIL;
    StreamInfo* info = Stream(program, stream);
    if (info == nullptr)
        return E_FAIL;
    const std::uint8_t* end = packet + kTsPacketSize;

    if (PayloadUnitStart(packet)) {
        // A unit start without the start code prefix is not a PES start: ignored.
        if (!StartsPesPacket(packet))
            return S_OK;
        const std::uint8_t* es = packet + PesDataOffset(packet);
        switch (info->stream_type) {
            case kMpeg1Audio:
            case kMpeg2Audio:
                ProbeMpegAudio(es, end, program, stream);
                break;
            case kPrivateData:
                if (info->declared_type != kAc3Audio)
                    break;
                // The rewrite sends later packets straight to the kAc3Audio case, and
                // CopyStreamSummary reports 0x81 from here on.
                info->stream_type = kAc3Audio;
                ProbeAc3(es, end, program, stream);
                break;
            case kAc3Audio:
                ProbeAc3(es, end, program, stream);
                break;
            case kLatmAudio:
                ProbeLatm(es, end, program, stream);
                break;
            case kMpeg1Video:
            case kMpeg2Video:
            case kAvcVideo:
                ProbeVideoStart(es, end, program, stream);
                break;
            default:
                break;
        }
        return S_OK;
    }

    // A continuation packet extends the PES packet being gathered, until the buffer is full:
    // then that PES packet is given up.
    if (IsVideoStream(info->stream_type)) {
        VideoProbe* buffer = ProbeOf(program, stream);
        // The data pointer is null once the stream is probed, and active stays false until
        // ProbeVideoStart has stored a PES start, so the tail of a PES packet that began before
        // the scan is not gathered.
        if (buffer != nullptr && buffer->data && buffer->active) {
            // The test comes before the append, so a buffer that has just filled up is still
            // searched if the next packet is a unit start.
            if (buffer->count >= VideoProbe::kCapacity) {
                buffer->Clear();
            } else {
                buffer->Append(packet + payload, end);
            }
        }
    }
    return S_OK;
}

// Tries the cheapest complete data first: the PES packet gathered so far, then this packet alone.
// Only when both searches fail is this packet stored as the beginning of the next gathered one,
// which the following unit start will search.
void CTsDemuxer::ProbeVideoStart(const std::uint8_t* es, const std::uint8_t* end, int program,
                                 int stream) {
    VideoProbe* probe = ProbeOf(program, stream);
    if (probe == nullptr)
        return;  // beyond the probed programs and streams
    // Once the stream is probed its buffer is released; a later call searches the packet alone.
    VideoProbe* buffer = probe->data ? probe : nullptr;
    const auto finish = [&] {
        if (buffer == nullptr)
            return;
        buffer->Clear();
        // A successful search need not have set probed; the memory is kept for further gathering
        // until it has.
        const StreamInfo* info = Stream(program, stream);
        if (info != nullptr && info->probed)
            buffer->data.reset();
    };

    // The previous PES packet, gathered whole, is searched first.
    if (buffer != nullptr && buffer->active && buffer->count > 0) {
        const HRESULT hr =
            SearchVideo(buffer->data.get(), buffer->data.get() + buffer->count, program, stream);
        // The gathered bytes are used up whatever the result, so a failed search leaves the buffer
        // empty for the packet stored below.
        buffer->count = 0;
        if (SUCCEEDED(hr)) {
            finish();
            return;
        }
    }
    if (SUCCEEDED(SearchVideo(es, end, program, stream))) {
        finish();
        return;
    }
    if (buffer != nullptr) {
        buffer->count = 0;
        buffer->Append(es, end);
        buffer->active = true;
    }
}

HRESULT CTsDemuxer::SearchVideo(const std::uint8_t* begin, const std::uint8_t* end, int program,
                                int stream) {
    const StreamInfo* info = Stream(program, stream);
    if (info == nullptr)
        return E_FAIL;
    if (info->stream_type == kAvcVideo)
        return SearchAvcVideo(begin, end, program, stream);
    // Whatever is not H.264 lands here; ParsePesPacket lets only types 0x01, 0x02 and 0x1B reach
    // the video path.
    return SearchMpegVideo(begin, end, program, stream);
}

// Null for a stream that got no probe in OnPmtParsed. The pointer is good only until the next PMT
// is parsed, because adding probes can move the vector's elements.
VideoProbe* CTsDemuxer::ProbeOf(int program, int stream) noexcept {
    for (VideoProbe& probe : video_probes_) {
        if (probe.program == program && probe.stream == stream)
            return &probe;
    }
    return nullptr;
}

// The slot sits in the probe itself, not in its released buffer, so play-time analysis can still
// use it after probing has ended.
VideoProbeSlot* CTsDemuxer::Slot(int program, int stream) noexcept {
    VideoProbe* probe = ProbeOf(program, stream);
    return probe != nullptr ? &probe->slot : nullptr;
}

void CTsDemuxer::ProbeMpegAudio(const std::uint8_t* begin, const std::uint8_t* end, int program,
                                int stream) {
    // The demux:: prefix is needed: inside the class the plain name finds this member and hides
    // the free function that reads the header.
    if (StreamInfo* info = Stream(program, stream))
        demux::ProbeMpegAudio(begin, end, *info);
}

void CTsDemuxer::ProbeAc3(const std::uint8_t* begin, const std::uint8_t* end, int program,
                          int stream) {
    if (StreamInfo* info = Stream(program, stream))
        demux::ProbeAc3(begin, end, *info);
}

void CTsDemuxer::ProbeLatm(const std::uint8_t* begin, const std::uint8_t* end, int program,
                           int stream) {
    if (StreamInfo* info = Stream(program, stream))
        demux::ProbeLatm(begin, end, *info);
}

HRESULT CTsDemuxer::SearchMpegVideo(const std::uint8_t* begin, const std::uint8_t* end, int program,
                                    int stream) {
    VideoProbeSlot* slot = Slot(program, stream);
    if (slot == nullptr)
        return E_FAIL;
    // Stream() cannot be null here: a slot exists only for indices OnPmtParsed took from a stored
    // program, and programs are not removed.
    return demux::SearchMpegVideo(begin, end, *Stream(program, stream), *slot);
}

HRESULT CTsDemuxer::SearchAvcVideo(const std::uint8_t* begin, const std::uint8_t* end, int program,
                                   int stream) {
    VideoProbeSlot* slot = Slot(program, stream);
    if (slot == nullptr)
        return E_FAIL;
    // One NalBuffer serves all H.264 probes and the play-time analysis, so these calls must not
    // overlap.
    return demux::SearchAvcVideo(begin, end, *Stream(program, stream), *slot, *nal_);
}

void CTsDemuxer::AnalyzeMpegVideo(const std::uint8_t* payload, std::size_t length,
                                  MpegVideoPesInfo& info) {
    // The slot is null when no stream is selected (both indices are -1) or when the played stream
    // got no probe.
    demux::AnalyzeMpegVideo(play_, Slot(selected_program_, selected_stream_), payload, length,
                            info);
}

void CTsDemuxer::AnalyzeAvcVideo(const std::uint8_t* payload, std::size_t length,
                                 AvcPesInfo& info) {
    demux::AnalyzeAvcVideo(play_, Slot(selected_program_, selected_stream_), *nal_, payload, length,
                           info);
}

}  // namespace velvica::demux
