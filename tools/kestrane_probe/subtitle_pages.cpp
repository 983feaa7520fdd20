/*
 * Makes a second pass over a file whose tables are already known and turns the subtitle data of
 * one PID into pictures. WriteSubtitlePages picks the stream, prepares the folder and walks the
 * file packet by packet. SubtitleDecoding joins the matching packets into PES payloads, decodes
 * them, and writes a PNG and a text line when a display set completes. One decoder serves the
 * whole pass, so packets must be handed over in file order, and a last Flush is needed for a PES
 * packet that nothing has closed yet.
 */
#include "tools/kestrane_probe/subtitle_pages.h"

#include <fstream>
#include <map>
#include <ostream>
#include <vector>

#include "filter/demux/ts_packet.h"
#include "filter/dvbsub/dvb_sub_decoder.h"
#include "tools/dvbsub_encoder/rgba_png.h"
#include "tools/kestrane_probe/dvb_text.h"
#include "tools/kestrane_probe/scan_file.h"

namespace velvica::probe {
namespace {

// PES packets longer than this are dropped: a subtitle PES is at most 64 KB.
constexpr std::size_t kMaxPesPayload = std::size_t{1} << 20;

struct ChosenStream {
    std::uint16_t pid = 0;
    demux::SubtitlingEntry entry;
};

// Takes the first match in program order. A stream without subtitling entries is passed over even
// when its PID is the one asked for, and only the first entry of the chosen stream supplies the
// page ids.
std::optional<ChosenStream> ChooseStream(const demux::CTsDemuxer& demuxer,
                                         std::optional<std::uint16_t> pid) {
    for (const demux::ProgramInfo& program : demuxer.Programs()) {
        for (const demux::StreamInfo& stream : program.streams) {
            if (stream.subtitling.empty() || (pid && stream.pid != *pid))
                continue;
            return ChosenStream{stream.pid, stream.subtitling.front()};
        }
    }
    return std::nullopt;
}

std::string Hex(unsigned value) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    // Digits come out lowest first and are put in front: 26 gives "a", then "1a". The loop body
    // runs before the test so that 0 yields "0x0" and not a bare "0x".
    do {
        text.insert(text.begin(), kDigits[value % 16]);
        value /= 16;
    } while (value != 0);
    return "0x" + text;
}

// Reassembles the chosen PID's PES packets and decodes each one as it completes.
class SubtitleDecoding {
public:
    // Keeps a reference to the output stream, which must outlive this object; the stream choice
    // and the folder are copied.
    SubtitleDecoding(const ChosenStream& stream, const std::filesystem::path& dir,
                     std::ostream& out)
        : stream_(stream), dir_(dir), out_(out) {}

    // Returns false only when a picture could not be written. A packet the demultiplexer cannot
    // parse is skipped and counts as success.
    bool Packet(const demux::CTsDemuxer& demuxer, const std::uint8_t* chunk, std::int32_t offset) {
        demux::PesHeaderInfo info{};
        if (demuxer.ParsePesPacket(chunk, offset, info) != S_OK)
            return true;
        if (info.pes_start) {
            // A new start closes the PES packet before it. This is how one that declares no
            // length, or that lost its tail, gets decoded. It must happen before pts_ and
            // expected_ are overwritten, since the picture is named by the old pts_.
            if (!Flush())
                return false;
            collecting_ = true;
            pts_ = info.pts_present ? info.pts : -1;
            expected_ = info.pes_payload_length;
        } else if (!collecting_) {
            // Continuation data is ignored before the first start, after a finished PES packet and
            // after a dropped one.
            return true;
        }
        // payload_offset counts from the start of the chunk, not of this packet, so offset is
        // added only for the end.
        const std::uint8_t* begin = chunk + info.payload_offset;
        const std::uint8_t* end = chunk + offset + demux::kTsPacketSize;
        // Drops the whole PES packet rather than decode a part of it; collecting resumes at the
        // next start.
        if (payload_.size() + static_cast<std::size_t>(end - begin) > kMaxPesPayload) {
            payload_.clear();
            collecting_ = false;
            return true;
        }
        payload_.insert(payload_.end(), begin, end);
        // Decodes as soon as the declared length is there, without waiting for the next start, and
        // cuts off what follows it. With 200 bytes expected and fragments of 170 and 184, the
        // second brings 354, which is cut to 200. A length of 0 means none was declared.
        if (expected_ != 0 && payload_.size() >= expected_) {
            payload_.resize(expected_);
            return Flush();
        }
        return true;
    }

    // Decodes the PES packet gathered so far, if any.
    bool Flush() {
        if (!collecting_)
            return true;
        // Cleared first, so that a second Flush does nothing and late fragments of the same PES
        // packet are ignored.
        collecting_ = false;
        const std::uint8_t* picture = nullptr;
        std::uint8_t time_out = 0;
        const int result = decoder_.DecodeSegments(
            payload_.data(), payload_.size(), stream_.entry.composition_page_id,
            stream_.entry.ancillary_page_id, picture, time_out);
        payload_.clear();
        // Any other result writes nothing and is not treated as an error; the decoder keeps its
        // state for the next PES packet.
        if (result != dvbsub::CDvbSubDecoder::kDisplaySetComplete)
            return true;
        return WritePicture(picture, time_out);
    }

    const std::string& error() const noexcept { return error_; }
    int pictures() const noexcept { return pictures_; }

private:
    bool WritePicture(const std::uint8_t* picture, std::uint8_t time_out) {
        // Counts pictures per PTS so that names do not collide. Pictures without a PTS share the
        // key -1 and become "no-pts.png", "no-pts-2.png" and so on.
        const int count = ++seen_[pts_];
        const std::string stem = pts_ < 0 ? "no-pts" : std::to_string(pts_);
        const std::string name =
            stem + (count > 1 ? "-" + std::to_string(count) : std::string()) + ".png";
        // The picture is blue, green, red, alpha; PNG wants red, green, blue, alpha.
        rgba_.resize(dvbsub::kPictureBytes);
        // Swaps bytes 0 and 2 of each four-byte pixel: 10, 20, 30, 255 becomes 30, 20, 10, 255.
        for (std::size_t i = 0; i < dvbsub::kPictureBytes; i += 4) {
            rgba_[i] = picture[i + 2];
            rgba_[i + 1] = picture[i + 1];
            rgba_[i + 2] = picture[i];
            rgba_[i + 3] = picture[i + 3];
        }
        std::string error;
        if (!png::WriteRgbaPng(dir_ / name, rgba_.data(), dvbsub::kPictureWidth,
                               dvbsub::kPictureHeight, error)) {
            error_ = (dir_ / name).string() + ": " + error;
            return false;
        }
        ++pictures_;

        const dvbsub::SubPage& page = decoder_.Page();
        out_ << "pts " << stem << ", time-out " << int{time_out} << " s, ";
        if (page.placement_count == 0)
            out_ << "no regions";
        else
            out_ << int{page.placement_count}
                 << (page.placement_count == 1 ? " region" : " regions");
        for (std::uint8_t i = 0; i < page.placement_count; ++i) {
            const dvbsub::RegionPlacement& placement = page.placements[i];
            out_ << (i == 0 ? ": " : "; ") << "region " << int{placement.region_id} << " at "
                 << placement.horizontal_address << "," << placement.vertical_address;
            // A page can place a region the decoder does not hold; its position is then printed
            // without a size.
            if (const dvbsub::SubRegion* region = decoder_.FindRegion(placement.region_id))
                out_ << " size " << region->region_width << "x" << region->region_height;
        }
        out_ << " -> " << name << "\n";
        return true;
    }

    ChosenStream stream_;
    std::filesystem::path dir_;
    std::ostream& out_;
    dvbsub::CDvbSubDecoder decoder_;
    // Empty whenever collecting_ is false, so a new PES packet starts without leftovers.
    std::vector<std::uint8_t> payload_;
    std::vector<std::uint8_t> rgba_;
    bool collecting_ = false;
    // PTS of the PES packet being gathered, or -1 when it has none.
    std::int64_t pts_ = -1;
    // Declared payload length of the current PES packet in bytes, 0 when unknown.
    std::size_t expected_ = 0;
    std::map<std::int64_t, int> seen_;
    std::string error_;
    int pictures_ = 0;
};

}  // namespace

SubtitleOutcome WriteSubtitlePages(const std::filesystem::path& file,
                                   const demux::CTsDemuxer& demuxer, const SubtitleRequest& request,
                                   std::ostream& out) {
    SubtitleOutcome outcome;
    const std::optional<ChosenStream> stream = ChooseStream(demuxer, request.pid);
    if (!stream) {
        outcome.status = SubtitleStatus::kNoStream;
        outcome.error = request.pid ? "PID " + std::to_string(*request.pid) +
                                          " is not a DVB subtitle stream of the PMTs"
                                    : "no DVB subtitle stream in the PMTs";
        return outcome;
    }

    std::error_code ec;
    // A folder that already exists is not an error, and files in it with the same names are
    // written again.
    std::filesystem::create_directories(request.out_dir, ec);
    if (ec) {
        outcome.status = SubtitleStatus::kOutputFailed;
        outcome.error = request.out_dir.string() + ": " + ec.message();
        return outcome;
    }
    std::ifstream input(file, std::ios::binary);
    if (!input) {
        outcome.status = SubtitleStatus::kUnreadable;
        outcome.error = "cannot be opened again";
        return outcome;
    }

    out << "PID " << stream->pid << " (" << Hex(stream->pid) << "), language \""
        << LanguageToUtf8(stream->entry.language) << "\", subtitling_type "
        << Hex(stream->entry.subtitling_type) << ", composition page "
        << stream->entry.composition_page_id << ", ancillary page "
        << stream->entry.ancillary_page_id << "\n";

    SubtitleDecoding decoding(*stream, request.out_dir, out);
    std::vector<std::uint8_t> chunk(kScanChunkSize);
    for (;;) {
        input.read(reinterpret_cast<char*>(chunk.data()),
                   static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::int32_t>(input.gcount());
        if (input.bad()) {
            outcome.status = SubtitleStatus::kUnreadable;
            outcome.error = "read error";
            return outcome;
        }
        // Packet positions are counted anew from the start of each chunk, so the chunk size must
        // be a whole number of packets and the file must begin on a packet boundary. Fewer than
        // 188 bytes left at the end are ignored.
        for (std::int32_t offset = 0; got - offset >= demux::kTsPacketSize;
             offset += demux::kTsPacketSize) {
            const std::uint8_t* packet = chunk.data() + offset;
            // A packet without the sync byte is stepped over by a full packet length; there is no
            // search for a new alignment.
            if (packet[0] != demux::kTsSyncByte || demux::PacketPid(packet) != stream->pid)
                continue;
            if (!decoding.Packet(demuxer, chunk.data(), offset)) {
                outcome.status = SubtitleStatus::kOutputFailed;
                outcome.error = decoding.error();
                return outcome;
            }
        }
        if (got < static_cast<std::int32_t>(chunk.size()))
            break;
    }
    // No later start will close the last PES packet, so it is decoded here.
    if (!decoding.Flush()) {
        outcome.status = SubtitleStatus::kOutputFailed;
        outcome.error = decoding.error();
        return outcome;
    }
    // Set only on success: after a failure the count stays 0, though earlier pictures remain in
    // the folder.
    outcome.pictures = decoding.pictures();
    return outcome;
}

}  // namespace velvica::probe
