/*
 * Checks the options, then turns text into DVB display sets, each with its payload and a record of
 * the picture it draws. Open settles the options and the constructor fixes palette, pixel codes
 * and CLUT for the encoder's life. EncodePage renders, crops, quantises and places the lines,
 * EncodeClear builds the page that removes them, and EncodeCues calls the two in turn for each cue
 * it shows. Both take versions from one counter, so display sets should be sent in the order they
 * were encoded.
 */
#include "tools/dvbsub_encoder/subtitle_encoder.h"

#include <algorithm>
#include <cmath>

#include "tools/dvbsub_encoder/palette.h"
#include "tools/dvbsub_encoder/ts_writer.h"

namespace velvica::dvbsub_encoder {
namespace {

constexpr int kDisplayWidth = 720;
constexpr int kDisplayHeight = 576;

std::uint8_t DepthCode(int depth_bits) {
    return depth_bits == 2   ? kRegionDepth2Bit
           : depth_bits == 4 ? kRegionDepth4Bit
                             : kRegionDepth8Bit;
}

std::uint8_t ClutFlag(int depth_bits) {
    return depth_bits == 2 ? kClutFlag2Bit : depth_bits == 4 ? kClutFlag4Bit : kClutFlag8Bit;
}

// A picture wider or taller than the display keeps its middle part.
RgbaImage CropToDisplay(RgbaImage image) {
    if (image.width <= kDisplayWidth && image.height <= kDisplayHeight)
        return image;
    RgbaImage cropped;
    cropped.width = std::min(image.width, kDisplayWidth);
    cropped.height = std::min(image.height, kDisplayHeight);
    const int left = (image.width - cropped.width) / 2;
    const int top = (image.height - cropped.height) / 2;
    cropped.pixels.resize(static_cast<std::size_t>(cropped.width) * cropped.height);
    for (int y = 0; y < cropped.height; ++y) {
        for (int x = 0; x < cropped.width; ++x)
            cropped.At(x, y) = image.At(left + x, top + y);
    }
    return cropped;
}

std::uint8_t RoundChannel(double value, int low, int high) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(value)), low, high));
}

}  // namespace

ClutEntry ClutEntryFor(const Rgba& colour, std::uint8_t entry_id, std::uint8_t flags) {
    ClutEntry entry;
    entry.entry_id = entry_id;
    entry.flags = flags;
    entry.full_range = true;
    // Red, green and blue are ignored here. Y = 0 cannot come out of the formula below, whose luma
    // is held at 16 or more, so it marks this case alone.
    if (colour.alpha == 0) {
        entry.y = 0;
        entry.cr = 128;
        entry.cb = 128;
        entry.t = 255;
        return entry;
    }
    const double r = colour.red, g = colour.green, b = colour.blue;
    // White gives Y = 16 + 219 = 235, as the three weights add up to 219. Pure red gives Cb = 128
    // - 37.797, rounded to 90, and Cr = 128 + 112 = 240, the upper limit.
    entry.y = RoundChannel(16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0, 16, 235);
    entry.cb = RoundChannel(128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0, 16, 240);
    entry.cr = RoundChannel(128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0, 16, 240);
    entry.t = static_cast<std::uint8_t>(255 - colour.alpha);
    return entry;
}

std::unique_ptr<SubtitleEncoder> SubtitleEncoder::Open(const EncoderOptions& options,
                                                       std::string& error) {
    EncoderOptions chosen = options;
    if (chosen.depth_bits != 2 && chosen.depth_bits != 4 && chosen.depth_bits != 8) {
        error = "the pixel depth must be 2, 4 or 8 bits";
        return nullptr;
    }
    // The 0 is resolved in the copy, so the checks below, the constructor and Options() see the
    // real number of colours.
    if (chosen.colours == 0)
        chosen.colours = chosen.depth_bits == 2 ? 4 : 16;
    if (chosen.colours != 4 && chosen.colours != 16) {
        error = "the palette must have 4 or 16 colours";
        return nullptr;
    }
    if (chosen.colours > (1 << chosen.depth_bits)) {
        error = "16 colours need 4- or 8-bit pixel codes";
        return nullptr;
    }
    if (chosen.style.font_size < 4 || chosen.style.font_size > 200) {
        error = "the font size must be 4 to 200 pixels";
        return nullptr;
    }
    if (chosen.style.outline < 0 || chosen.style.outline > 10) {
        error = "the outline must be 0 to 10 pixels";
        return nullptr;
    }
    std::unique_ptr<TextRenderer> renderer = TextRenderer::Open(chosen.style, error);
    if (!renderer)
        return nullptr;
    return std::unique_ptr<SubtitleEncoder>(new SubtitleEncoder(chosen, std::move(renderer)));
}

SubtitleEncoder::SubtitleEncoder(const EncoderOptions& options,
                                 std::unique_ptr<TextRenderer> renderer)
    : options_(options), renderer_(std::move(renderer)) {
    palette_ =
        MakePalette(options_.colours, options_.style.text_colour, options_.style.outline_colour);
    // Palette indices are spread over the code range, so that the CLUT's highest entry is
    // its last one and every decoder sees a CLUT of the size the depth implies.
    const int top_code = (1 << options_.depth_bits) - 1;
    const int last = static_cast<int>(palette_.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        const auto code = static_cast<std::uint8_t>(i * top_code / last);
        codes_.push_back(code);
        clut_.push_back(ClutEntryFor(palette_[static_cast<std::size_t>(i)], code,
                                     ClutFlag(options_.depth_bits)));
    }
}

// Returns the current number and then steps it modulo 16, as a version has four bits: 14, 15, 0,
// 1.
std::uint8_t SubtitleEncoder::NextVersion() noexcept {
    const std::uint8_t version = version_;
    version_ = static_cast<std::uint8_t>((version_ + 1) & 0x0F);
    return version;
}

EncodedPage SubtitleEncoder::EncodeClear() {
    DisplaySet set;
    set.page_id = options_.page_id;
    set.page.page_version = NextVersion();
    set.page.page_state = kPageNormalCase;
    EncodedPage page;
    page.payload = DisplaySetPayload(set);
    return page;
}

EncodedPage SubtitleEncoder::EncodePage(const std::vector<std::string>& lines,
                                        std::uint8_t page_time_out) {
    const RgbaImage rendered = CropToDisplay(renderer_->Render(lines));
    // This test comes before NextVersion below because EncodeClear takes a version itself, and a
    // second one would leave a gap.
    if (rendered.width == 0 || rendered.height == 0) {
        EncodedPage page = EncodeClear();
        return page;
    }
    EncodedPage page;
    page.has_region = true;
    page.indices = Quantise(rendered, palette_);
    page.codes = codes_;
    page.clut = clut_;
    page.x = ((kDisplayWidth - rendered.width) / 2) & ~1;
    page.y = std::max(0, kDisplayHeight - options_.bottom_margin - rendered.height) & ~1;

    // One version serves the page, region, CLUT and object, since all four are sent anew with each
    // page of text.
    const std::uint8_t version = NextVersion();
    const std::uint8_t depth = DepthCode(options_.depth_bits);
    DisplaySet set;
    set.page_id = options_.page_id;
    set.page.page_time_out = page_time_out;
    set.page.page_version = version;
    set.page.page_state = kPageModeChange;
    set.page.regions.push_back(PageRegion{kRegionId, static_cast<std::uint16_t>(page.x),
                                          static_cast<std::uint16_t>(page.y)});

    RegionComposition region;
    region.region_id = kRegionId;
    region.region_version = version;
    // The background, code 0 (transparent), also covers the pixels the object lines leave out.
    region.fill = true;
    region.width = static_cast<std::uint16_t>(rendered.width);
    region.height = static_cast<std::uint16_t>(rendered.height);
    region.level_of_compatibility = depth;
    region.depth = depth;
    region.clut_id = kClutId;
    region.objects.push_back(RegionObject{kObjectId, 0, 0, 0, 0, 0});
    set.regions.push_back(region);

    set.cluts.push_back(ClutDefinition{kClutId, version, clut_});

    ObjectData object;
    object.object_id = kObjectId;
    object.object_version = version;
    object.top_field = EncodeField(page.indices, 0, options_.depth_bits, codes_);
    object.bottom_field = EncodeField(page.indices, 1, options_.depth_bits, codes_);
    set.objects.push_back(std::move(object));

    page.payload = DisplaySetPayload(set);
    return page;
}

std::vector<SubtitlePes> SubtitleEncoder::EncodeCues(std::vector<Cue> cues,
                                                     std::int64_t start_pts) {
    std::stable_sort(cues.begin(), cues.end(),
                     [](const Cue& a, const Cue& b) { return a.start_ms < b.start_ms; });
    std::vector<SubtitlePes> out;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const Cue& cue = cues[i];
        // A cue ends where the next one starts: with cues at 1000-5000 and 3000-6000 ms the first
        // is cut to 3000. Of several cues with the same start, only the last in input order can
        // remain.
        std::int64_t end_ms = cue.end_ms;
        if (i + 1 < cues.size())
            end_ms = std::min(end_ms, cues[i + 1].start_ms);
        if (end_ms <= cue.start_ms)
            continue;  // hidden at once by the next cue
        // Whole seconds, rounded up so that the time-out does not run out before the empty page is
        // due: 2500 ms gives 3. The clamp fits the result into eight bits.
        const std::int64_t seconds = (end_ms - cue.start_ms + 999) / 1000;
        const auto time_out = static_cast<std::uint8_t>(std::clamp<std::int64_t>(seconds, 1, 255));
        // A millisecond is 90 ticks, so a start of 1500 ms adds 135000 to start_pts; the mask
        // wraps the sum to the range of a PTS.
        out.push_back(SubtitlePes{(start_pts + cue.start_ms * 90) & kPtsMask,
                                  EncodePage(cue.lines, time_out)});
        // When the next cue follows at once, its page has this same PTS, so the empty page must
        // stay ahead of it in the list.
        out.push_back(SubtitlePes{(start_pts + end_ms * 90) & kPtsMask, EncodeClear()});
    }
    return out;
}

}  // namespace velvica::dvbsub_encoder
