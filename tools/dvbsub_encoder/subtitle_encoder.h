#pragma once

// Turns timed text into DVB subtitle display sets: each cue's lines are rendered, quantised to
// 4 or 16 colours and written as one region with one object in 2-, 4- or 8-bit code strings,
// with the CLUT that gives the palette's colours. Each cue is followed by a display set with
// an empty page at its end time, which removes it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/dvbsub_encoder/pixel_coder.h"
#include "tools/dvbsub_encoder/rgba_image.h"
#include "tools/dvbsub_encoder/segment_writer.h"
#include "tools/dvbsub_encoder/srt_reader.h"
#include "tools/dvbsub_encoder/text_renderer.h"

namespace velvica::dvbsub_encoder {

struct EncoderOptions {
    TextStyle style;
    int depth_bits = 4;  // 2, 4 or 8 bits per pixel code
    int colours = 0;     // 4 or 16; 0 chooses 4 for 2-bit codes and 16 otherwise
    std::uint16_t page_id = 1;
    int bottom_margin = 40;  // display lines below the text
};

// One display set with the picture it draws.
struct EncodedPage {
    Bytes payload;  // PES payload: 0x20 0x00, segments, 0xFF
    bool has_region = false;
    // The region's place on the display (720 x 576) and its pixels as palette indices.
    int x = 0;
    int y = 0;
    IndexedImage indices;
    // Per palette index: the pixel code written and the CLUT entry's Y, Cr, Cb, T.
    std::vector<std::uint8_t> codes;
    std::vector<ClutEntry> clut;
};

struct SubtitlePes {
    std::int64_t pts = 0;  // 90 kHz ticks, 33 bits
    EncodedPage page;
};

class SubtitleEncoder {
public:
    static constexpr std::uint8_t kRegionId = 1;
    static constexpr std::uint8_t kClutId = 1;
    static constexpr std::uint16_t kObjectId = 1;

    // Null with `error` set for bad options or when no font can be opened.
    static std::unique_ptr<SubtitleEncoder> Open(const EncoderOptions& options, std::string& error);

    // A display set showing `lines` for `page_time_out` seconds; with no visible text, an
    // empty page.
    EncodedPage EncodePage(const std::vector<std::string>& lines, std::uint8_t page_time_out);
    // A display set whose page has no regions.
    EncodedPage EncodeClear();

    // Display sets for the cues in start order, `start_pts` being the PTS of time 0. A cue's
    // empty page comes at its end, or at the next cue's start when that is earlier.
    std::vector<SubtitlePes> EncodeCues(std::vector<Cue> cues, std::int64_t start_pts);

    const EncoderOptions& Options() const noexcept { return options_; }
    const std::string& FontFile() const noexcept { return renderer_->FontFile(); }

private:
    SubtitleEncoder(const EncoderOptions& options, std::unique_ptr<TextRenderer> renderer);
    std::uint8_t NextVersion() noexcept;

    EncoderOptions options_;
    std::unique_ptr<TextRenderer> renderer_;
    std::vector<Rgba> palette_;
    std::vector<std::uint8_t> codes_;
    std::vector<ClutEntry> clut_;
    std::uint8_t version_ = 0;
};

// The CLUT entry of a colour: ITU-R BT.601 Y, Cr, Cb in studio range (16-235, 16-240) and
// T = 255 - alpha; fully transparent is Y = 0.
ClutEntry ClutEntryFor(const Rgba& colour, std::uint8_t entry_id, std::uint8_t flags);

}  // namespace velvica::dvbsub_encoder
