/*
 * Builds the inputs of the display tests in memory and drives a display that draws offscreen.
 * Pictures start as ARGB pixels, are converted to I420 planes and reach the display as a view that
 * only points into those planes. OffscreenDisplay owns the player state, the display and one test
 * card made at construction. Showing a picture submits the frame and marks the video as presenting
 * in the shared state, but composes nothing; Render() has to follow before the surface is read.
 */
#include "tests/display/display_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velvica::player::display::testing {
namespace {

struct Rgb {
    int r, g, b;
};

// BT.601, limited range, as SDL converts standard-definition pictures.
void ToYuv(const Rgb& c, std::uint8_t& y, std::uint8_t& u, std::uint8_t& v) {
    // The constant offsets give limited range: black becomes 16, 128, 128, and white 16 + 0.859 *
    // 255 = 235 with both chroma values at 128, because the weights in uu and in vv add up to
    // zero.
    const double yy = 16.0 + 0.257 * c.r + 0.504 * c.g + 0.098 * c.b;
    const double uu = 128.0 - 0.148 * c.r - 0.291 * c.g + 0.439 * c.b;
    const double vv = 128.0 + 0.439 * c.r - 0.368 * c.g - 0.071 * c.b;
    // The bounds are long because std::lround returns long and std::clamp takes one type for all
    // its arguments.
    y = static_cast<std::uint8_t>(std::clamp(std::lround(yy), 0L, 255L));
    u = static_cast<std::uint8_t>(std::clamp(std::lround(uu), 0L, 255L));
    v = static_cast<std::uint8_t>(std::clamp(std::lround(vv), 0L, 255L));
}

// The first matching shape wins, so the order of the tests is the stacking order: corner marks
// cover the frame, the frame covers the circle, and the circle runs on top of the colour bars.
Rgb CardColour(int x, int y) {
    constexpr int kW = 720;
    constexpr int kH = 576;
    // Corner marks: white L shapes in the outermost 24 pixels, which overscan crops in part.
    const bool nearLeft = x < 24;
    const bool nearRight = x >= kW - 24;
    const bool nearTop = y < 24;
    const bool nearBottom = y >= kH - 24;
    if ((nearLeft || nearRight) && (nearTop || nearBottom)) {
        // Only the outer six pixels are white. The rest of the 24 x 24 corner is dark, so (5, 10)
        // is white and (6, 6) is not.
        const bool bar = (x < 6 || x >= kW - 6 || y < 6 || y >= kH - 6);
        return bar ? Rgb{255, 255, 255} : Rgb{20, 20, 20};
    }
    // Frame: a red line 8 pixels in from the edge.
    if (x == 8 || x == kW - 9 || y == 8 || y == kH - 9) {
        return Rgb{230, 40, 40};
    }
    // Circle, round when 720 x 576 is shown as 16:9 (pixels 1.42 times as wide as high).
    const double px = (x - 360) * (16.0 / 9.0) / (720.0 / 576.0);
    // Only px is stretched, so distances count in picture rows: a radius of 250 reaches rows 38
    // and 538, but just about 176 columns to either side of column 360.
    const double py = y - 288;
    const double d = std::sqrt(px * px + py * py);
    if (std::abs(d - 250.0) < 3.0) {
        return Rgb{255, 255, 255};
    }
    // Colour bars across the middle band.
    if (y >= 200 && y < 376) {
        static constexpr Rgb kBars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                        {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
        // Multiplying before dividing spreads seven bars over 720 columns without gaps: x = 102
        // gives 714 / 720 = 0, x = 103 gives 721 / 720 = 1, and x = 719 gives 6.
        return kBars[std::min(6, (x - 0) * 7 / kW)];
    }
    // Grid over a grey ramp.
    if (x % 48 == 0 || y % 48 == 0) {
        return Rgb{150, 150, 150};
    }
    // The ramp climbs one step every six columns, from 40 at the left to 159 at the right; blue
    // stays 20 higher and ends at 179, within a byte.
    const int grey = 40 + x * 120 / kW;
    return Rgb{grey, grey, grey + 20};
}

}  // namespace

std::string SourcePath(const std::string& relative) {
    const char* root = std::getenv("VELVICA_SOURCE_DIR");
    // An empty variable counts as unset; otherwise the result would begin with "/" and name a path
    // from the root of the file system.
    return std::string(root != nullptr && *root != '\0' ? root : "../..") + "/" + relative;
}

VideoFrameView YuvPicture::View() const {
    VideoFrameView view;
    view.format = VideoPixelFormat::kI420;
    view.width = width;
    view.height = height;
    // The planes are borrowed from the vectors, so the picture must outlive the view and its
    // vectors must not be resized meanwhile. Rows are packed without padding, which makes each
    // pitch equal to the plane's width.
    view.planes = {y.data(), u.data(), v.data()};
    view.pitches = {width, width / 2, width / 2};
    return view;
}

// Expects at least 720 * 576 = 414720 pixels, as the loop indexes argb by position. Alpha is
// dropped.
YuvPicture ToYuvPicture(const std::vector<std::uint32_t>& argb) {
    YuvPicture picture;
    picture.y.resize(static_cast<std::size_t>(picture.width) * picture.height);
    picture.u.resize(static_cast<std::size_t>(picture.width / 2) * (picture.height / 2));
    picture.v.resize(picture.u.size());
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t p = argb[static_cast<std::size_t>(y) * picture.width + x];
            const Rgb c{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                        static_cast<int>(p & 0xFF)};
            std::uint8_t yy = 0;
            std::uint8_t uu = 0;
            std::uint8_t vv = 0;
            ToYuv(c, yy, uu, vv);
            picture.y[static_cast<std::size_t>(y) * picture.width + x] = yy;
            // Each 2 x 2 block takes its chroma from its top left pixel, with no averaging. For x
            // = 10, y = 4 the index is 2 * 360 + 5 = 725. A line one pixel wide in an odd column
            // or row therefore contributes brightness only.
            if (x % 2 == 0 && y % 2 == 0) {
                const std::size_t i = static_cast<std::size_t>(y / 2) * (picture.width / 2) + x / 2;
                picture.u[i] = uu;
                picture.v[i] = vv;
            }
        }
    }
    return picture;
}

YuvPicture MakeTestCard() {
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(720) * 576);
    for (int y = 0; y < 576; ++y) {
        for (int x = 0; x < 720; ++x) {
            const Rgb c = CardColour(x, y);
            // The channels are shifted into place without masking, so CardColour must keep them
            // within 0 to 255 or they would spill into their neighbours.
            argb[static_cast<std::size_t>(y) * 720 + x] =
                0xFF000000u | (static_cast<std::uint32_t>(c.r) << 16) |
                (static_cast<std::uint32_t>(c.g) << 8) | static_cast<std::uint32_t>(c.b);
        }
    }
    return ToYuvPicture(argb);
}

std::vector<std::uint8_t> MakeSubtitlePicture() {
    // Zero in all four bytes leaves everything outside the blocks fully transparent.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(768) * 576 * 4, 0);
    const auto put = [&](int x, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
        std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * 768 + x) * 4];
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = 255;
    };
    // Eight "words" of white blocks with a black border, centred on the 720-pixel display.
    for (int word = 0; word < 8; ++word) {
        // 24 is half of 768 - 720, the offset of the display within the wider picture. The words
        // cover columns 174 to 595, which are 150 to 571 on the display, leaving margins of 150
        // and 148.
        const int left = 24 + 150 + word * 54;
        for (int y = 490; y < 530; ++y) {
            for (int x = left; x < left + 44; ++x) {
                // Four border pixels on every side leave a white core of 36 x 32 in each 44 x 40
                // block.
                const bool border = y < 494 || y >= 526 || x < left + 4 || x >= left + 40;
                put(x, y, border ? 0 : 255, border ? 0 : 255, border ? 0 : 255);
            }
        }
    }
    return pixels;
}

void FillTelevisionState(DisplayState& state) {
    state.screen = kScreenTelevision;
    state.infoVisible = true;
    state.volumeVisible = true;
    state.volumeShown = 65;
    state.channelListVisible = true;
    state.aspectLabelVisible = true;
    state.zoomLabelVisible = true;
    state.zoomText = "Zoom 1.05";
    state.recordingTextVisible = true;
    state.recordingText = "Naturwelten HD  21:30";
    state.clockText = "20:45";
    state.numberText = "107";
    state.nameText = "Naturwelten Dokumentation – Wildnis und Abenteuer rund um die Erde HD";
    state.groupText = "Dokumentationen, Wissen & Reisen — Österreich, Schweiz und Deutschland";
    state.streamTexts = {"MPEG-1",   "2Ch ",  "48000Hz ", "eng ", "1/3",      "MPEG-2 ",
                         "720x576 ", "16:9 ", "25fps",    "AFD",  "DVB eng ", "1/2"};
    static const char* kNames[] = {"Nordlicht Eins HD",
                                   "Kanal Zwei",
                                   "Alpenblick TV",
                                   "Meridian News",
                                   "Seeland Kultur",
                                   "Panorama 24",
                                   "Naturwelten Dokumentation HD",
                                   "Sternwarte Wissen",
                                   "Kino Klassik",
                                   "Hafenstadt Lokal"};
    // kNames is indexed by row, so it needs at least kListRows entries. Each row carries its own
    // line break.
    for (std::size_t i = 0; i < kListRows; ++i) {
        state.listRowNumbers[i] = std::to_string(101 + i) + "\n";
        state.listRowNames[i] = std::string(kNames[i]) + "\n";
    }
    // Counted from zero, row 6 has the number 101 + 6 = 107, the same as numberText.
    state.listHighlight = 6;
    state.listTitle = "Dokumentationen und Wissen";
    state.videoPresenting = true;
    state.videoRect = Rect{0, 0, 720, 576};
    state.videoPixelWidth = 720;
    state.videoPixelHeight = 576;
}

OffscreenDisplay::OffscreenDisplay(std::int32_t width, std::int32_t height, std::int32_t osdfactor)
    : card_(MakeTestCard()) {
    DisplayOptions options;
    options.osdfactor = osdfactor;
    options.overscan = true;
    options.textureFolder = SourcePath("textures/");
    display_ = std::make_unique<Display>(state_, options);
    display_->InitOffscreenDisplay(width, height);
}

OffscreenDisplay::~OffscreenDisplay() {
    // Members are destroyed in reverse order of declaration, so without this reset card_ would go
    // before the display that was given a view of its planes.
    display_.reset();
}

void OffscreenDisplay::ShowTestCard() {
    ShowPicture(card_);
}

void OffscreenDisplay::ShowPicture(const YuvPicture& picture) {
    display_->SubmitVideoFrame(picture.View());
    state_.WithDisplay([](DisplayState& d) {
        d.videoPresenting = true;
        d.videoRect = Rect{0, 0, 720, 576};
        d.videoPixelWidth = 720;
        d.videoPixelHeight = 576;
    });
}

std::uint32_t PixelAt(const SDL_Surface* surface, int x, int y) {
    // The pitch is in bytes and may include padding, so the row is found through a byte pointer
    // before reading 32-bit pixels. The caller keeps x and y inside the surface.
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface->pixels) +
                                               static_cast<std::ptrdiff_t>(y) * surface->pitch);
    return row[x];
}

}  // namespace velvica::player::display::testing
