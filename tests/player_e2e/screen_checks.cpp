/*
 * Judges screenshots by counting pixels in areas given as fractions of the window. Each area is
 * turned into a pixel box, and the share of pixels that meet a colour rule, or that differ between
 * two shots, is compared with a limit. The checks build on each other: the help page must not look
 * like a test picture, and the menu must look like neither a test picture nor the help page.
 * Nothing is kept between calls.
 */
#include "tests/player_e2e/screen_checks.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace velvica::testing {
namespace {

struct PixelBox {
    int x0, y0, x1, y1;
};

// Fractions are cut down to whole pixels and kept within the shot. With a width of 800, the edges
// 0.017 and 0.10 become 13 and 80. The right and bottom edges are exclusive, so two areas that
// meet at the same fraction neither overlap nor leave a gap.
PixelBox ToPixels(const Screenshot& shot, const Area& area) {
    auto clampTo = [](double v, int limit) {
        return std::clamp(static_cast<int>(v * limit), 0, limit);
    };
    return PixelBox{clampTo(area.left, shot.width), clampTo(area.top, shot.height),
                    clampTo(area.right, shot.width), clampTo(area.bottom, shot.height)};
}

template <typename Predicate>
double Share(const Screenshot& shot, const Area& area, Predicate predicate) {
    const PixelBox box = ToPixels(shot, area);
    std::size_t hits = 0;
    std::size_t total = 0;
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            const std::uint8_t* p = shot.At(x, y);
            hits += predicate(p[0], p[1], p[2]) ? 1 : 0;
            ++total;
        }
    }
    // An area too small to hold a pixel counts as a share of 0.0, which also avoids dividing by
    // zero.
    return total == 0 ? 0.0 : static_cast<double>(hits) / static_cast<double>(total);
}

bool Red(int r, int g, int b) {
    return r > 150 && g < 90 && b < 90;
}

// The channels must lie close together and in the middle range. A 75 % grey of about 191 passes,
// while white at 255 fails the upper limit and black the lower one.
bool Grey(int r, int g, int b) {
    const int high = std::max({r, g, b});
    const int low = std::min({r, g, b});
    return low > 140 && high < 235 && high - low < 40;
}

bool Yellow(int r, int g, int b) {
    return r > 170 && g > 170 && b < 100;
}

// Inside the first bar of both test pictures, away from the overlays (the channel list stays
// hidden in the test; the information bar is at the bottom, the labels at the top right).
constexpr Area kFirstBar{0.017, 0.27, 0.10, 0.60};

}  // namespace

double ChangedShare(const Screenshot& a, const Screenshot& b, const Area& area, int threshold) {
    if (a.width != b.width || a.height != b.height)
        return 1.0;
    const PixelBox box = ToPixels(a, area);
    std::size_t changed = 0;
    std::size_t total = 0;
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            const std::uint8_t* p = a.At(x, y);
            const std::uint8_t* q = b.At(x, y);
            bool differs = false;
            // One channel is enough to count the pixel, and the difference must exceed the
            // threshold: with 48, a change from 100 to 148 is ignored and one to 149 counts.
            for (int c = 0; c < 3; ++c)
                differs = differs || std::abs(int{p[c]} - int{q[c]}) > threshold;
            changed += differs ? 1 : 0;
            ++total;
        }
    }
    return total == 0 ? 0.0 : static_cast<double>(changed) / static_cast<double>(total);
}

TestPicture ClassifyPicture(const Screenshot& shot) {
    // More than half of the bar must match, which leaves room for blurred or noisy pixels. No
    // pixel can be both Red and Grey, since one needs green below 90 and the other above 140, so
    // the order of the two tests doesn't matter.
    if (Share(shot, kFirstBar, [](int r, int g, int b) { return Red(r, g, b); }) > 0.5)
        return TestPicture::kRedFirstBar;
    if (Share(shot, kFirstBar, [](int r, int g, int b) { return Grey(r, g, b); }) > 0.5)
        return TestPicture::kGreyFirstBar;
    return TestPicture::kNeither;
}

std::string ToString(TestPicture picture) {
    switch (picture) {
        case TestPicture::kRedFirstBar:
            return "channel 1's picture (red first bar)";
        case TestPicture::kGreyFirstBar:
            return "channel 2's picture (grey first bar)";
        case TestPicture::kNeither:
            break;
    }
    return "neither channel's picture";
}

bool LooksLikeHelpPage(const Screenshot& shot) {
    const Area text{0.0, 0.05, 0.75, 0.85};
    // Letters cover little of their area, so 2 % of yellow is enough. The darkness test takes the
    // whole window, which is what a default Area stands for.
    const double yellow = Share(shot, text, [](int r, int g, int b) { return Yellow(r, g, b); });
    const double dark = Share(shot, Area{}, [](int r, int g, int b) { return r + g + b < 200; });
    return yellow > 0.02 && dark > 0.5 && ClassifyPicture(shot) == TestPicture::kNeither;
}

Area MenuPreviewArea() {
    // The preview starts at 60 % of the width and height; a margin covers rounding.
    return Area{0.58, 0.58, 1.0, 1.0};
}

double MenuDifference(const Screenshot& a, const Screenshot& b) {
    if (a.width != b.width || a.height != b.height)
        return 1.0;
    const Area preview = MenuPreviewArea();
    // The whole window less the preview: the band above it, and the part to its left.
    const Area above{0.0, 0.0, 1.0, preview.top};
    // Starts where the band above ends, so no pixel is counted twice.
    const Area left{0.0, preview.top, preview.left, 1.0};
    const double aboveWeight = preview.top;
    const double leftWeight = (1.0 - preview.top) * preview.left;
    // Weighting by size makes the result a share of all pixels compared. The weights are 0.58 and
    // 0.42 * 0.58 = 0.2436, so if only the left part changed completely, the result is 0.2436 /
    // 0.8236, about 0.30.
    return (ChangedShare(a, b, above) * aboveWeight + ChangedShare(a, b, left) * leftWeight) /
           (aboveWeight + leftWeight);
}

bool LooksLikeMenu(const Screenshot& shot) {
    std::set<int> colours;
    long red = 0;
    long blue = 0;
    // Every second pixel in both directions is read, a quarter of the window, which is enough for
    // a count of colours and a comparison of sums.
    for (int y = 0; y < shot.height; y += 2) {
        for (int x = 0; x < shot.width; x += 2) {
            const std::uint8_t* p = shot.At(x, y);
            // Keeps the upper four bits of each channel, so 0x12 and 0x1F count as the same shade
            // and slight variations don't add colours.
            colours.insert((p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4));
            red += p[0];
            blue += p[2];
        }
    }
    // The help page is excluded by name because its blue background could pass the colour tests as
    // well.
    return colours.size() >= 50 && blue > red && ClassifyPicture(shot) == TestPicture::kNeither &&
           !LooksLikeHelpPage(shot);
}

}  // namespace velvica::testing
