// A landscape at dusk, drawn with the artwork generator's canvas: a sky going from night blue to
// a warm horizon, the sun, two ranges of hills, a lake with the sun's reflection and pines on
// the shore. Drawn square-pixelled at 1024 x 576 and squeezed to 720 x 576, as 16:9 television
// pictures are broadcast.

#include <algorithm>
#include <cmath>

#include "tests/display/display_test_support.h"
#include "tools/texture_generator/canvas.h"

namespace velvica::player::display::testing {
namespace {

using artwork::Canvas;
using artwork::Colour;
using artwork::Hex;
using artwork::Mix;

// Returns the y of a hill line at column x. Since y grows downwards, subtracting the sines raises
// the crest where they are positive. The third, short wave adds up to 8 pixels of roughness, its
// phase tied to p1 so the two ranges differ.
float Ridge(float x, float base, float a1, float f1, float p1, float a2, float f2, float p2) {
    return base - a1 * std::sin(x * f1 + p1) - a2 * std::sin(x * f2 + p2) -
           8.0f * std::sin(x * 0.09f + p1 * 3.0f);
}

// Three blends that share their end colours, so no seam shows at rows 150 and 250. Row 200 is
// halfway through the second blend; from row 320 on the last one is held at its end colour.
Colour Sky(float y) {
    if (y < 150.0f) {
        return Mix(Hex(0x0b1533), Hex(0x3b2f6e), y / 150.0f);
    }
    if (y < 250.0f) {
        return Mix(Hex(0x3b2f6e), Hex(0xb2557a), (y - 150.0f) / 100.0f);
    }
    return Mix(Hex(0xb2557a), Hex(0xf6a25c), std::min(1.0f, (y - 250.0f) / 70.0f));
}

}  // namespace

// Paints from back to front, so the order of the calls matters: hills cover the sky and sun, the
// lake covers the foot of the hills, and the shore and pines come last. The shape functions are
// negative inside, hence "line - y" for whatever lies below a line.
YuvPicture MakeScenicPicture() {
    constexpr int kW = 1024;
    constexpr int kH = 576;
    constexpr float kHorizon = 330.0f;
    constexpr float kSunX = 610.0f;
    constexpr float kSunY = 292.0f;
    Canvas canvas(kW, kH);
    canvas.Fill([](float, float y) { return Sky(y); });
    canvas.AddLight([](float x, float y) {
        // Vertical distance counts 1.6 times, which makes the glow wider than it is high.
        const float d = std::hypot(x - kSunX, (y - kSunY) * 1.6f);
        return Hex(0xffc27a, 0.75f * std::exp(-d / 90.0f));
    });
    canvas.FillShape(artwork::Circle(kSunX, kSunY, 26.0f),
                     artwork::Linear(0, kSunY - 26, Hex(0xfff4d6), 0, kSunY + 26, Hex(0xffd089)));
    // A few stars high up.
    for (int i = 0; i < 40; ++i) {
        // The remainders scatter the stars without a random generator, so the picture is the same
        // on each run. Star 0 is at 41, 13 and star 1 at 214.3, 74.7; all stay above row 130.
        const float sx = std::fmod(i * 173.3f + 41.0f, static_cast<float>(kW));
        const float sy = std::fmod(i * 61.7f + 13.0f, 130.0f);
        canvas.AddShape(artwork::Circle(sx, sy, 0.9f + (i % 3) * 0.3f),
                        artwork::Solid(Hex(0xffffff, 0.35f + 0.1f * (i % 4))));
    }
    // Far hills in haze, near hills dark.
    canvas.FillShape(
        [](float x, float y) {
            return Ridge(x, kHorizon - 38.0f, 34.0f, 0.011f, 1.0f, 18.0f, 0.029f, 0.4f) - y;
        },
        [](float, float y) {
            return Mix(Hex(0x6a4f86), Hex(0x8a5d7f), std::clamp((y - 250.0f) / 80.0f, 0.0f, 1.0f));
        });
    canvas.FillShape(
        [](float x, float y) {
            return Ridge(x, kHorizon - 6.0f, 46.0f, 0.0072f, 2.6f, 20.0f, 0.021f, 0.9f) - y;
        },
        artwork::Solid(Hex(0x2b2141)));
    // The lake: the sky mirrored, darker, with ripples and the sun's glitter.
    canvas.FillShape(
        [](float, float y) { return kHorizon - y; },
        [](float x, float y) {
            // Row 340, ten below the horizon, shows the sky of row 320. The dark share grows from
            // 0.35 at the horizon to about 0.84 at the bottom edge.
            const float mirrored = 2.0f * kHorizon - y;
            Colour c =
                Mix(Sky(std::max(0.0f, mirrored)), Hex(0x101330), 0.35f + (y - kHorizon) / 500.0f);
            const float ripple = 0.5f + 0.5f * std::sin(y * 0.9f + std::sin(x * 0.02f) * 3.0f);
            // The band of reflected sun widens as it comes nearer: its half-width is 18 pixels at
            // the horizon and 68 a hundred rows lower.
            const float column =
                std::exp(-std::pow((x - kSunX) / (18.0f + (y - kHorizon) * 0.5f), 2.0f));
            const float glitter = column * ripple * std::exp(-(y - kHorizon) / 160.0f);
            c = Mix(c, Hex(0xffd59a), std::min(1.0f, glitter * 0.9f));
            return c;
        });
    // Shore and pines in the foreground.
    canvas.FillShape(
        [](float x, float y) { return (500.0f + 18.0f * std::sin(x * 0.006f + 0.5f)) - y; },
        artwork::Solid(Hex(0x0c0a16)));
    for (int i = 0; i < 9; ++i) {
        const float cx = 30.0f + i * 38.0f + (i % 2) * 9.0f;
        const float height = 120.0f + (i * 37 % 5) * 22.0f;
        // The same wave as the shore but 5 pixels lower, so the foot of each tree sinks into the
        // ground and leaves no gap. Heights run from 120 to 208 in steps of 22.
        const float base = 505.0f + 18.0f * std::sin(cx * 0.006f + 0.5f);
        canvas.FillShape(artwork::Polygon({cx, base - height, cx + height * 0.22f, base,
                                           cx - height * 0.22f, base}),
                         artwork::Solid(Hex(0x0a0913)));
    }

    // Squeeze the square-pixelled 1024 columns into 720 by averaging.
    const std::vector<std::uint32_t> wide = canvas.ToArgb(true);
    std::vector<std::uint32_t> squeezed(static_cast<std::size_t>(720) * kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < 720; ++x) {
            // Each target column covers 1024 / 720 = 1.422 source columns. Column 1 spans 1.422 to
            // 2.844 and so takes 0.578 of source column 1 and 0.844 of column 2.
            const double from = x * static_cast<double>(kW) / 720.0;
            const double to = (x + 1) * static_cast<double>(kW) / 720.0;
            double sum[3] = {0, 0, 0};
            double weight = 0.0;
            // Rounding the end up includes the partly covered last column; for x = 719 the end is
            // exactly 1024, so the loop does not run past the row.
            for (int sx = static_cast<int>(from); sx < static_cast<int>(std::ceil(to)); ++sx) {
                const double w = std::min(to, sx + 1.0) - std::max(from, static_cast<double>(sx));
                const std::uint32_t p = wide[static_cast<std::size_t>(y) * kW + sx];
                sum[0] += w * ((p >> 16) & 0xFF);
                sum[1] += w * ((p >> 8) & 0xFF);
                sum[2] += w * (p & 0xFF);
                weight += w;
            }
            squeezed[static_cast<std::size_t>(y) * 720 + x] =
                0xFF000000u | (static_cast<std::uint32_t>(std::lround(sum[0] / weight)) << 16) |
                (static_cast<std::uint32_t>(std::lround(sum[1] / weight)) << 8) |
                static_cast<std::uint32_t>(std::lround(sum[2] / weight));
        }
    }
    return ToYuvPicture(squeezed);
}

}  // namespace velvica::player::display::testing
