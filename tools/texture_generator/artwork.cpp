/*
 * Draws nine pictures from shapes, gradients and blurred glows, and turns each into 8-bit pixels
 * with a file name. Each drawing function builds its own canvas from back to front and returns it;
 * DrawAllArtwork calls them in turn and passes the results through ToPicture. The order of steps
 * inside a function matters, because FillShape covers what is below while AddShape and AddLight
 * brighten it. The functions share no changing state, so each can be called alone and gives the
 * same picture every time. Coordinates are pixels with y pointing down, except in the background,
 * which works on its own plane.
 */
#include "tools/texture_generator/artwork.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velvica::artwork {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A smooth step from 0 at edge0 to 1 at edge1, flat at both ends. The edges may be given in
// falling order to get a falling step: Smooth(16, 11, u) is 1 up to u = 11 and 0 from u = 16. They
// must differ, since their difference is the divisor.
float Smooth(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// A small deterministic random sequence (the artwork must come out the same every time).
class Sequence {
public:
    explicit Sequence(std::uint32_t seed) : state_(seed) {}
    float Next() {
        // The unsigned state wraps modulo 2^32, which is part of the sequence.
        state_ = state_ * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, so the result runs from 0 to just below 1 and
        // does not round up to 1.
        return static_cast<float>(state_ >> 8) / static_cast<float>(1u << 24);
    }

private:
    std::uint32_t state_;
};

// The picture keeps only a view of the name, so the name must outlive it; the callers here pass
// string literals.
Picture ToPicture(std::string_view name, const Canvas& canvas, bool dither) {
    return Picture{name, canvas.Width(), canvas.Height(), canvas.ToArgb(dither)};
}

}  // namespace

// The background is drawn for a 16:9 window: it is designed on a 16 x 9 plane that is squeezed
// into the square picture, so that the window's stretch makes its round shapes round again.
Canvas DrawBackground() {
    constexpr int kSize = 1024;
    Canvas canvas(kSize, kSize);
    // One unit of the plane is 64 pixels across but about 114 pixels down, so a circle in plane
    // units is a tall ellipse in the picture. Distances and widths below are in these units, not
    // in pixels.
    const auto plane = [](float x, float y) {
        return std::pair<float, float>{x / kSize * 16.0f, y / kSize * 9.0f};
    };

    // Deep navy at the top left to dark indigo at the bottom right.
    canvas.Fill([&](float x, float y) {
        const auto [u, v] = plane(x, y);
        // 18.6 is the weighted sum at the bottom right corner (16 * 0.6 + 9), so t runs from 0 in
        // one corner to 1 in the opposite one.
        const float t = std::clamp((u * 0.6f + v * 1.0f) / 18.6f, 0.0f, 1.0f);
        return Mix(Hex(0x07102e), Hex(0x160a33), t);
    });

    // A broad blue glow up on the right and a violet one low on the left.
    canvas.AddLight([&](float x, float y) {
        const auto [u, v] = plane(x, y);
        // The factor 1.1 flattens the glow slightly. With d * d / 18 in the exponent it falls to
        // about 37 % at 4.2 units from its centre.
        const float d = std::hypot(u - 12.5f, (v - 1.2f) * 1.1f);
        Colour c = Hex(0x1f6fd6, 0.55f * std::exp(-d * d / 18.0f));
        return c;
    });
    canvas.AddLight([&](float x, float y) {
        const auto [u, v] = plane(x, y);
        const float d = std::hypot(u - 1.5f, v - 8.6f);
        return Hex(0x7a2aa8, 0.40f * std::exp(-d * d / 14.0f));
    });
    canvas.AddLight([&](float x, float y) {
        const auto [u, v] = plane(x, y);
        const float d = std::hypot(u - 7.0f, v - 5.8f);
        return Hex(0x1a3f8f, 0.30f * std::exp(-d * d / 10.0f));
    });

    // Flowing ribbons of light across the lower half.
    struct Ribbon {
        // The centre line is base plus two sine waves: one with amplitude, frequency and phase,
        // and a smaller ripple with the amplitude `second`, whose frequency is fixed at 1.9. All
        // lengths are in plane units.
        float base, amplitude, frequency, phase, second, width;
        std::uint32_t colour;
        float strength;
    };
    constexpr Ribbon kRibbons[] = {
        {5.60f, 0.50f, 0.40f, 0.3f, 0.10f, 0.045f, 0x62d8ff, 0.85f},
        {5.85f, 0.62f, 0.33f, 1.3f, 0.08f, 0.032f, 0x3f8dff, 0.70f},
        {6.10f, 0.42f, 0.46f, 2.4f, 0.10f, 0.028f, 0xb36bff, 0.60f},
        {6.35f, 0.55f, 0.28f, 4.0f, 0.06f, 0.020f, 0x8fe8ff, 0.45f},
        {5.35f, 0.32f, 0.52f, 5.1f, 0.06f, 0.016f, 0xd9a2ff, 0.38f},
    };
    for (const Ribbon& ribbon : kRibbons) {
        canvas.AddLight([&](float x, float y) {
            const auto [u, v] = plane(x, y);
            const float centre = ribbon.base +
                                 ribbon.amplitude * std::sin(ribbon.frequency * u + ribbon.phase) +
                                 ribbon.second * std::sin(1.9f * u + 2.0f * ribbon.phase);
            // The derivative of centre with respect to u. It must be changed together with the
            // formula for centre.
            const float slope = ribbon.amplitude * ribbon.frequency *
                                    std::cos(ribbon.frequency * u + ribbon.phase) +
                                ribbon.second * 1.9f * std::cos(1.9f * u + 2.0f * ribbon.phase);
            // Dividing the vertical distance by the length of the slope vector approximates the
            // distance at right angles to the ribbon. Without it the steep stretches would look
            // thinner than the flat ones.
            const float d = std::abs(v - centre) / std::sqrt(1.0f + slope * slope);
            // Thicker in the middle of the window, thin at the edges.
            const float swell = 0.55f + 0.45f * std::sin(u / 16.0f * kPi);
            // The swell is 0.55 at both sides and 1 at u = 8. The width then sets both the narrow
            // Gaussian core and the glow, which fades over nine times that width.
            const float w = ribbon.width * swell;
            const float core = std::exp(-(d * d) / (2.0f * w * w));
            const float glow = 0.35f * std::exp(-d / (w * 9.0f));
            // The product of the two steps is scaled to 0.6 before 0.4 is added, so the ribbon
            // keeps 40 % of its strength at the sides and has all of it between u = 2.5 and 11.
            const float fade = Smooth(0.0f, 2.5f, u) * Smooth(16.0f, 11.0f, u) * 0.6f + 0.4f;
            // On the centre line core + glow is 1.35, which with strength 0.85 would give an alpha
            // of about 1.15, hence the limit.
            return Hex(ribbon.colour, std::min(1.0f, (core + glow) * ribbon.strength * fade));
        });
    }
    // A soft sheen between the ribbons.
    canvas.AddLight([&](float x, float y) {
        const auto [u, v] = plane(x, y);
        const float centre = 5.9f + 0.5f * std::sin(0.4f * u + 0.9f);
        const float d = std::abs(v - centre);
        return Hex(0x2b5fd9, 0.22f * std::exp(-d * d / 0.35f));
    });

    // Out-of-focus lights, round on a 16:9 window.
    Sequence random(20110105u);
    for (int i = 0; i < 34; ++i) {
        const float u = random.Next() * 16.0f;
        const float v = 0.3f + random.Next() * 6.2f;
        // The product of two random numbers favours small values: radii lie between 0.08 and 0.5,
        // with an average near 0.19. The order in which the two calls are evaluated does not
        // matter to a product.
        const float radius = 0.08f + random.Next() * random.Next() * 0.42f;
        const float strength = 0.05f + random.Next() * 0.10f;
        const Colour colour = Mix(Hex(0x8fc8ff), Hex(0xd6b8ff), random.Next());
        canvas.AddLight([&, u, v, radius, strength, colour](float x, float y) {
            const auto [pu, pv] = plane(x, y);
            const float d = std::hypot(pu - u, pv - v);
            // The disc is flat out to 82 % of the radius and then fades to nothing at the full
            // radius.
            const float edge = 1.0f - Smooth(radius * 0.82f, radius, d);
            // A narrow bright ring at 90 % of the radius, as a lens gives to points out of focus.
            // It lifts the light there to about 0.97 of its strength, against 0.8 in the middle.
            const float rim = std::exp(-std::pow((d - radius * 0.9f) / (radius * 0.08f), 2.0f));
            Colour c = colour;
            c.a = strength * (edge * 0.8f + rim * 0.5f);
            return c;
        });
    }

    // Faint light falling in from the top left.
    canvas.AddLight([&](float x, float y) {
        const auto [u, v] = plane(x, y);
        // The factors form a vector of nearly unit length, so this is close to a signed distance
        // from a slanted line through the top left corner. The beam is centred 1.2 units from that
        // line and fades towards the bottom.
        const float across = (u * 0.55f - v * 0.83f);
        const float beam = std::exp(-std::pow((across - 1.2f) / 0.9f, 2.0f));
        return Hex(0x4f7fd0, 0.10f * beam * Smooth(9.0f, 0.0f, v));
    });

    // Vignette.
    canvas.Multiply([&](float x, float y) {
        const auto [u, v] = plane(x, y);
        // d is 1 at the middle of each side and about 1.41 in the corners, which keep roughly 55 %
        // of their light. This step comes last so that it darkens all the layers above alike.
        const float d = std::hypot((u - 8.0f) / 8.0f, (v - 4.5f) / 4.5f);
        return 1.0f - 0.45f * Smooth(0.55f, 1.45f, d);
    });
    return canvas;
}

Canvas DrawTvIcon() {
    constexpr int kSize = 256;
    Canvas canvas(kSize, kSize);

    // Shadow under the set.
    Canvas shadow(kSize, kSize);
    // The shadow gets a canvas of its own because Blur softens everything on a canvas, not a
    // single shape.
    shadow.FillShape(RoundedBox(34, 200, 222, 222, 11), Solid(Hex(0x000000, 0.55f)));
    shadow.Blur(9.0f);
    canvas.Composite(shadow);

    // Stand: a slim neck and a flat foot.
    const Paint metal = Linear(0, 190, Hex(0x6b7890), 0, 222, Hex(0x252c3a));
    canvas.FillShape(RoundedBox(116, 180, 140, 210, 3), metal);
    canvas.FillShape(RoundedBox(74, 204, 182, 216, 6),
                     Linear(0, 204, Hex(0x8d9ab3), 0, 216, Hex(0x2a3140)));
    // Taking away the same foot moved down by 1.5 pixels leaves a thin highlight along its top
    // edge.
    canvas.AddShape(Subtract(RoundedBox(74, 204, 182, 216, 6), RoundedBox(74, 205.5f, 182, 217, 6)),
                    Solid(Hex(0xffffff, 0.45f)));

    // Cabinet with a bright rim.
    const Shape cabinet = RoundedBox(16, 34, 240, 190, 16);
    canvas.FillShape(cabinet, Linear(0, 34, Hex(0x3c4557), 0, 190, Hex(0x161a23)));
    // The inner box is 1.5 pixels smaller on each side and its corner radius is smaller too, which
    // leaves a narrow rim that follows the corners.
    canvas.AddShape(Subtract(cabinet, RoundedBox(17.5f, 35.5f, 238.5f, 188.5f, 15)),
                    Linear(0, 34, Hex(0xb9d2ff, 0.85f), 0, 190, Hex(0x5c6f94, 0.35f)));

    // Screen: deep blue to cyan with a glow in the middle.
    const Shape screen = RoundedBox(28, 46, 228, 172, 7);
    canvas.FillShape(screen, Linear(28, 46, Hex(0x0b2a78), 228, 172, Hex(0x1593d6)));
    canvas.AddShape(screen, [](float x, float y) {
        // 100 and 63 are half the screen's width and height, so d is 1 at the middle of each side,
        // where about 11 % of the glow is left.
        const float d = std::hypot((x - 128.0f) / 100.0f, (y - 109.0f) / 63.0f);
        return Hex(0x4fd2ff, 0.55f * std::exp(-d * d * 2.2f));
    });
    // Scan of light rings around the play symbol.
    for (int ring = 0; ring < 3; ++ring) {
        // The radii are 34, 48 and 62 and the strength falls from 0.22 to 0.10. A gap of 0 degrees
        // makes the rings closed.
        const float r = 34.0f + 14.0f * ring;
        canvas.AddShape(Intersect(OpenRing(128, 109, r, 2.0f, 0.0f), screen),
                        Solid(Hex(0xaee9ff, 0.22f - 0.06f * ring)));
    }
    // Play symbol.
    const Shape play = Polygon({114, 86, 114, 132, 150, 109});
    Canvas playGlow(kSize, kSize);
    playGlow.FillShape(play, Solid(Hex(0xbff0ff, 0.9f)));
    playGlow.Blur(8.0f);
    // The blurred symbol serves only as a strength map: its alpha scales one light colour. Using
    // the screen as the shape keeps the glow off the cabinet.
    canvas.AddShape(screen, [&playGlow](float x, float y) {
        // Paints are called at pixel centres, so cutting off the .5 gives the pixel's index. This
        // needs playGlow to have the size of the canvas.
        const float* p = playGlow.Pixel(static_cast<int>(x), static_cast<int>(y));
        return Hex(0x9fe6ff, p[3] * 0.8f);
    });
    canvas.FillShape(play, Linear(114, 86, Hex(0xffffff), 150, 132, Hex(0xd8f4ff)));
    // Glass reflection over the upper left of the screen.
    canvas.FillShape(Intersect(screen, Polygon({28, 46, 176, 46, 88, 172, 28, 172})),
                     Linear(28, 46, Hex(0xffffff, 0.20f), 110, 150, Hex(0xffffff, 0.0f)));
    // Dark inner edge of the screen.
    canvas.FillShape(Subtract(RoundedBox(27, 45, 229, 173, 8), screen), Solid(Hex(0x05070c, 0.9f)));

    // Power light.
    canvas.AddShape(Circle(222, 181, 5), Solid(Hex(0x2bd3ff, 0.5f)));
    canvas.FillShape(Circle(222, 181, 2.2f), Solid(Hex(0xc9f6ff)));
    return canvas;
}

Canvas DrawExitIcon() {
    constexpr int kSize = 256;
    constexpr float kCentre = 128.0f;
    Canvas canvas(kSize, kSize);

    // Red glow behind a glossy dark-red button.
    Canvas glow(kSize, kSize);
    // Two pixels wider than the button that later covers its middle, so that after the blur a red
    // halo shows around it.
    glow.FillShape(Circle(kCentre, kCentre, 98), Solid(Hex(0xff3b2f, 0.85f)));
    glow.Blur(18.0f);
    canvas.Composite(glow, 0.8f);

    const Shape button = Circle(kCentre, kCentre, 96);
    canvas.FillShape(button, [](float x, float y) {
        // The bright spot lies up and to the left of the centre. The farthest point of the button
        // is about 133 pixels from it, so d ends near 0.88 and the darkest colour is not quite
        // reached.
        const float d = std::hypot(x - 110.0f, y - 96.0f) / 150.0f;
        return Mix(Hex(0xe0402f), Hex(0x4a0a10), std::clamp(d, 0.0f, 1.0f));
    });
    canvas.AddShape(Subtract(button, Circle(kCentre, kCentre, 93.5f)),
                    Linear(0, 32, Hex(0xffc2b8, 0.9f), 0, 224, Hex(0xff6a55, 0.25f)));
    // Gloss on the upper half.
    canvas.FillShape(
        Intersect(Circle(kCentre, kCentre - 6, 86), Circle(kCentre, kCentre - 70, 110)),
        Linear(0, 40, Hex(0xffffff, 0.32f), 0, 120, Hex(0xffffff, 0.0f)));

    // The power symbol, white with a soft light around it.
    const Shape symbol =
        Union(OpenRing(kCentre, kCentre + 6, 50, 15, 72), Capsule(kCentre, 58, kCentre, 118, 7.5f));
    Canvas halo(kSize, kSize);
    halo.FillShape(symbol, Solid(Hex(0xffe2dc)));
    halo.Blur(10.0f);
    // The same method as the glow of the play symbol in DrawTvIcon, limited to the button. It goes
    // under the sharp symbol, which is drawn afterwards.
    canvas.AddShape(button, [&halo](float x, float y) {
        const float* p = halo.Pixel(static_cast<int>(x), static_cast<int>(y));
        return Hex(0xffb4a6, p[3] * 0.7f);
    });
    canvas.FillShape(symbol, Linear(0, 58, Hex(0xffffff), 0, 184, Hex(0xffe0da)));
    return canvas;
}

Canvas DrawMenuBar() {
    constexpr int kWidth = 1024;
    constexpr int kHeight = 76;
    Canvas canvas(kWidth, kHeight);
    // The box runs past the canvas to x = 1100, so its right border and round corners are cut off
    // and the bar seems to go on.
    const Shape bar = RoundedBox(2, 3, 1100, 73, 12);
    // Bright blue on the left, fading out to the right.
    const auto fade = [](float x) { return 1.0f - Smooth(140.0f, 1000.0f, x); };
    // The alpha is full up to x = 140 and reaches zero at x = 1000, before the picture ends, so no
    // hard edge shows on the right. The gloss and the top edge use the same fade.
    canvas.FillShape(bar, [&](float x, float y) {
        const float t = y / kHeight;
        Colour c = Mix(Hex(0x3aa0ff), Hex(0x1346b8), t);
        c.a = 0.92f * fade(x);
        return c;
    });
    // Gloss over the upper half and a bright top edge.
    canvas.AddShape(Intersect(bar, RoundedBox(2, 3, 1100, 38, 12)), [&](float x, float y) {
        // From 0.28 at the top edge down to 0.08 at y = 38, where the gloss stops with a visible
        // step.
        return Hex(0xffffff, (0.28f - 0.2f * (y - 3.0f) / 35.0f) * fade(x));
    });
    canvas.AddShape(Subtract(bar, RoundedBox(2, 4.5f, 1100, 73, 12)),
                    [&](float x, float) { return Hex(0xd6ecff, 0.8f * fade(x)); });
    // Accent on the left edge.
    canvas.AddShape(RoundedBox(2, 3, 9, 73, 3), Solid(Hex(0x9fe4ff, 0.95f)));
    return canvas;
}

Canvas DrawListBackground() {
    Canvas canvas(32, 32);
    canvas.Fill(Linear(0, 0, Hex(0x18213a), 0, 32, Hex(0x060912)));
    return canvas;
}

Canvas DrawListHighlight() {
    Canvas canvas(32, 32);
    // A light glossy bar; the drawing tints it with the selection colour.
    canvas.Fill([](float, float y) {
        // Two gradients that do not meet: the colour jumps darker at half height, and that step
        // gives the glossy look. The tones are pale so that a tint can still colour them.
        if (y < 16.0f) {
            return Mix(Hex(0xffffff), Hex(0xd9e2ff), y / 16.0f);
        }
        return Mix(Hex(0xb4c2f2), Hex(0xe4ebff), (y - 16.0f) / 16.0f);
    });
    canvas.FillShape(RoundedBox(0, 0, 32, 1, 0), Solid(Hex(0xffffff)));
    return canvas;
}

Canvas DrawVolumeOn() {
    Canvas canvas(8, 32);
    // The border lies on the centres of the outermost pixels, which are therefore half covered and
    // give the segment a soft edge.
    const Shape segment = RoundedBox(0.5f, 0.5f, 7.5f, 31.5f, 1.5f);
    canvas.FillShape(segment, Linear(0, 0, Hex(0xe8fbff), 0, 32, Hex(0x1d8fff)));
    canvas.AddShape(RoundedBox(1.5f, 1.5f, 3.5f, 30.5f, 1.0f), Solid(Hex(0xffffff, 0.35f)));
    return canvas;
}

Canvas DrawVolumeOff() {
    Canvas canvas(8, 32);
    // The same outline as in DrawVolumeOn, so that a segment does not change its size or place
    // between the two states.
    const Shape segment = RoundedBox(0.5f, 0.5f, 7.5f, 31.5f, 1.5f);
    canvas.FillShape(segment, Linear(0, 0, Hex(0x5b6780, 0.75f), 0, 32, Hex(0x242a38, 0.75f)));
    canvas.AddShape(Subtract(segment, RoundedBox(1.5f, 1.5f, 6.5f, 30.5f, 1.0f)),
                    Solid(Hex(0x9aa8c4, 0.35f)));
    return canvas;
}

Canvas DrawHelpPanel() {
    constexpr int kSize = 512;
    Canvas canvas(kSize, kSize);
    const Shape panel = RoundedBox(1, 1, 511, 511, 14);
    // Dark glass.
    canvas.FillShape(panel, Linear(0, 0, Hex(0x0b1533, 0.86f), 0, 512, Hex(0x050816, 0.90f)));
    // Header band where the page's first (empty) line sits.
    canvas.AddShape(Intersect(panel, RoundedBox(1, 1, 511, 36, 0)),
                    Linear(0, 1, Hex(0x3f7dff, 0.30f), 0, 36, Hex(0x3f7dff, 0.06f)));
    canvas.AddShape(RoundedBox(14, 36, 498, 37.2f, 0.6f), [](float x, float) {
        // 242 is half the length of the line, so its light is 0.75 in the middle and falls to zero
        // at both ends.
        const float d = std::abs(x - 256.0f) / 242.0f;
        return Hex(0x7fb4ff, 0.75f * (1.0f - d * d));
    });
    // Keyboard watermark in the lower right corner.
    const Shape keyboard = RoundedBox(346, 398, 486, 478, 6);
    canvas.AddShape(Subtract(keyboard, RoundedBox(348, 400, 484, 476, 5)),
                    Solid(Hex(0x9cc3ff, 0.16f)));
    for (int row = 0; row < 3; ++row) {
        for (int key = 0; key < 8; ++key) {
            // The middle row is shifted by 4 pixels, like the staggered rows of a real keyboard.
            const float left = 354.0f + key * 16.0f + (row == 1 ? 4.0f : 0.0f);
            const float top = 406.0f + row * 16.0f;
            // Drops a key that would touch the keyboard's frame. The last key ends at 478 in the
            // outer rows and is kept; in the shifted row it would end at 482, so that row has
            // seven keys.
            if (left + 12.0f > 480.0f) {
                continue;
            }
            canvas.AddShape(RoundedBox(left, top, left + 12.0f, top + 12.0f, 2.0f),
                            Solid(Hex(0x9cc3ff, 0.10f)));
        }
    }
    // The space bar, placed where a fourth row would start (406 + 3 * 16 = 454).
    canvas.AddShape(RoundedBox(378, 454, 454, 466, 2.0f), Solid(Hex(0x9cc3ff, 0.10f)));
    // Rim: light along the top, dim at the bottom.
    canvas.AddShape(Subtract(panel, RoundedBox(2.5f, 2.5f, 509.5f, 509.5f, 13)),
                    Linear(0, 0, Hex(0x8ec2ff, 0.85f), 0, 512, Hex(0x3a5fa8, 0.45f)));
    return canvas;
}

std::vector<Picture> DrawAllArtwork() {
    std::vector<Picture> pictures;
    // The last argument turns on dithering, used here for the three largest pictures, whose long
    // gradients would otherwise show steps.
    pictures.push_back(ToPicture("background.png", DrawBackground(), true));
    pictures.push_back(ToPicture("tv.png", DrawTvIcon(), false));
    pictures.push_back(ToPicture("exit.png", DrawExitIcon(), false));
    pictures.push_back(ToPicture("menu_list.png", DrawMenuBar(), true));
    pictures.push_back(ToPicture("black.png", DrawListBackground(), false));
    pictures.push_back(ToPicture("lblue.png", DrawListHighlight(), false));
    pictures.push_back(ToPicture("vol1k.png", DrawVolumeOn(), false));
    pictures.push_back(ToPicture("vol0k.png", DrawVolumeOff(), false));
    pictures.push_back(ToPicture("help.png", DrawHelpPanel(), true));
    return pictures;
}

}  // namespace velvica::artwork
