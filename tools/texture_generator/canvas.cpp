/*
 * Rasterises shapes and paints into a premultiplied float canvas and exports it as 8-bit ARGB. A
 * Shape returns a signed distance and a Paint a straight colour; both are small closures that hold
 * copies of their parameters and can be combined freely. FillShape and AddShape ask the shape at
 * each pixel centre, turn the distance into coverage and then ask the paint, while Fill and
 * AddLight pass them a shape that covers everything. Blur, Composite, Multiply and Mask work
 * directly on the stored pixels, and ToArgb divides the alpha out again at the end.
 */
#include "tools/texture_generator/canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace velvica::artwork {
namespace {

// Turns a distance into the covered share of a pixel: 1 from half a pixel inside the edge, 0.5 on
// it and 0 from half a pixel outside. This one-pixel ramp is the anti-aliasing.
float Coverage(float distance) {
    return std::clamp(0.5f - distance, 0.0f, 1.0f);
}

float Length(float x, float y) {
    return std::sqrt(x * x + y * y);
}

// Averages each of the four channels over 2 * radius + 1 pixels of one line. The stride counts
// floats between neighbouring pixels: 4 along a row, four times the width down a column. The line
// is first copied to scratch, because data is overwritten while its old values are still needed.
void BoxBlurLine(float* data, int count, int stride, int radius, std::vector<float>& scratch) {
    scratch.resize(static_cast<std::size_t>(count) * 4);
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < 4; ++c) {
            scratch[static_cast<std::size_t>(i) * 4 + c] =
                data[static_cast<std::ptrdiff_t>(i) * stride + c];
        }
    }
    const float norm = 1.0f / static_cast<float>(2 * radius + 1);
    for (int c = 0; c < 4; ++c) {
        float sum = 0.0f;
        // The window around pixel 0. Positions outside the line repeat the edge pixel: with radius
        // 2, pixel 0 counts three times. The blur thus does not darken towards the borders.
        for (int k = -radius; k <= radius; ++k) {
            const int j = std::clamp(k, 0, count - 1);
            sum += scratch[static_cast<std::size_t>(j) * 4 + c];
        }
        for (int i = 0; i < count; ++i) {
            data[static_cast<std::ptrdiff_t>(i) * stride + c] = sum * norm;
            const int out = std::clamp(i - radius, 0, count - 1);
            const int in = std::clamp(i + radius + 1, 0, count - 1);
            // Moves the window one pixel on by adding the pixel that enters and removing the one
            // that leaves, so the cost per pixel does not grow with the radius.
            sum += scratch[static_cast<std::size_t>(in) * 4 + c] -
                   scratch[static_cast<std::size_t>(out) * 4 + c];
        }
    }
}

}  // namespace

Colour Hex(std::uint32_t rgb, float alpha) {
    return Colour{static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
                  static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                  static_cast<float>(rgb & 0xFF) / 255.0f, alpha};
}

// t is not limited here; values outside 0 to 1 go beyond the two colours, so callers keep it in
// range.
Colour Mix(const Colour& from, const Colour& to, float t) {
    return Colour{from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
                  from.b + (to.b - from.b) * t, from.a + (to.a - from.a) * t};
}

Paint Solid(const Colour& colour) {
    return [colour](float, float) { return colour; };
}

Paint Linear(float x0, float y0, const Colour& from, float x1, float y1, const Colour& to) {
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    // The lower limit avoids a division by zero when both points are the same; the paint is then
    // `from` everywhere.
    const float length2 = std::max(dx * dx + dy * dy, 1e-6f);
    return [=](float x, float y) {
        // Projects the point onto the line between the two ends. For a gradient from (0, 190) to
        // (0, 222), y = 206 gives 16 * 32 / 1024 = 0.5.
        const float t = std::clamp(((x - x0) * dx + (y - y0) * dy) / length2, 0.0f, 1.0f);
        return Mix(from, to, t);
    };
}

Shape Circle(float cx, float cy, float radius) {
    return [=](float x, float y) { return Length(x - cx, y - cy) - radius; };
}

Shape RoundedBox(float left, float top, float right, float bottom, float radius) {
    const float cx = (left + right) / 2.0f;
    const float cy = (top + bottom) / 2.0f;
    const float hw = (right - left) / 2.0f;
    const float hh = (bottom - top) / 2.0f;
    // A radius larger than half the box would turn the inner box inside out, so it is cut to the
    // smaller half side.
    const float r = std::min({radius, hw, hh});
    return [=](float x, float y) {
        // qx and qy measure how far the point lies beyond an inner box that is smaller by r on
        // each side. The first term of the result handles points outside that inner box, including
        // the round corners, and the second those within it.
        const float qx = std::abs(x - cx) - (hw - r);
        const float qy = std::abs(y - cy) - (hh - r);
        return Length(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) -
               r;
    };
}

Shape Capsule(float ax, float ay, float bx, float by, float radius) {
    return [=](float x, float y) {
        const float px = x - ax;
        const float py = y - ay;
        const float dx = bx - ax;
        const float dy = by - ay;
        // The position along the segment of the point nearest to (x, y), 0 at a and 1 at b. The
        // clamp makes the ends round, and if a equals b the shape is a circle.
        const float h =
            std::clamp((px * dx + py * dy) / std::max(dx * dx + dy * dy, 1e-6f), 0.0f, 1.0f);
        return Length(px - dx * h, py - dy * h) - radius;
    };
}

Shape OpenRing(float cx, float cy, float radius, float thickness, float gapDegrees) {
    // Half of the gap in radians: 72 degrees give 36 degrees to each side.
    const float half = gapDegrees * std::numbers::pi_v<float> / 360.0f;
    // The ends of the ring, where the gap begins (the gap is centred on straight up).
    const float endX = std::sin(half) * radius;
    const float endY = -std::cos(half) * radius;
    return [=](float x, float y) {
        const float px = x - cx;
        const float py = y - cy;
        const float angle = std::atan2(px, -py);  // 0 straight up, clockwise positive
        // In the gap the nearest part of the ring is one of its two ends, so the distance to the
        // closer end point gives a round cap. The second end mirrors the first, hence px + endX.
        // With a gap of 0 this branch is not taken and the ring is closed.
        if (std::abs(angle) < half) {
            const float d1 = Length(px - endX, py - endY);
            const float d2 = Length(px + endX, py - endY);
            return std::min(d1, d2) - thickness / 2.0f;
        }
        return std::abs(Length(px, py) - radius) - thickness / 2.0f;
    };
}

Shape Polygon(std::vector<float> xy) {
    return [xy = std::move(xy)](float x, float y) {
        const std::size_t n = xy.size() / 2;
        float d = 1e30f;
        bool inside = false;
        // j trails i by one vertex and starts at the last, so the edge that closes the polygon is
        // included. Without vertices the loop does not run and nothing is covered.
        for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
            const float xi = xy[2 * i];
            const float yi = xy[2 * i + 1];
            const float xj = xy[2 * j];
            const float yj = xy[2 * j + 1];
            const float ex = xj - xi;
            const float ey = yj - yi;
            const float wx = x - xi;
            const float wy = y - yi;
            const float h =
                std::clamp((wx * ex + wy * ey) / std::max(ex * ex + ey * ey, 1e-6f), 0.0f, 1.0f);
            d = std::min(d, Length(wx - ex * h, wy - ey * h));
            // Counts the edges that a ray to the right crosses; an odd number means inside,
            // whichever way the vertices run. The first test also rules out horizontal edges, for
            // which the division would be by zero.
            if (((yi > y) != (yj > y)) && (x < (xj - xi) * (y - yi) / (yj - yi) + xi)) {
                inside = !inside;
            }
        }
        return inside ? -d : d;
    };
}

Shape Union(Shape a, Shape b) {
    return [a = std::move(a), b = std::move(b)](float x, float y) {
        return std::min(a(x, y), b(x, y));
    };
}

// Negating b swaps its inside and outside, so the larger value is negative only inside a and
// outside b. After such combinations the value may not be the exact distance, but its sign still
// holds.
Shape Subtract(Shape a, Shape b) {
    return [a = std::move(a), b = std::move(b)](float x, float y) {
        return std::max(a(x, y), -b(x, y));
    };
}

Shape Intersect(Shape a, Shape b) {
    return [a = std::move(a), b = std::move(b)](float x, float y) {
        return std::max(a(x, y), b(x, y));
    };
}

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), rgba_(static_cast<std::size_t>(width) * height * 4, 0.0f) {}

// The indices are not checked; x and y must lie within the canvas.
const float* Canvas::Pixel(int x, int y) const {
    return &rgba_[(static_cast<std::size_t>(y) * width_ + x) * 4];
}

float* Canvas::Pixel(int x, int y) {
    return &rgba_[(static_cast<std::size_t>(y) * width_ + x) * 4];
}

void Canvas::Fill(const Paint& paint) {
    // A distance far below zero gives full coverage at every pixel.
    FillShape([](float, float) { return -1e9f; }, paint);
}

void Canvas::FillShape(const Shape& shape, const Paint& paint, float opacity) {
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const float fx = static_cast<float>(x) + 0.5f;
            const float fy = static_cast<float>(y) + 0.5f;
            const float cover = Coverage(shape(fx, fy)) * opacity;
            // Pixels outside the shape are skipped before the paint is called, which saves its
            // cost.
            if (cover <= 0.0f) {
                continue;
            }
            const Colour c = paint(fx, fy);
            const float a = std::clamp(c.a * cover, 0.0f, 1.0f);
            float* p = Pixel(x, y);
            // The straight colour is multiplied by its alpha here, as the canvas stores it.
            // Painting twice with alpha 0.5 on an empty pixel gives an alpha of 0.75.
            p[0] = c.r * a + p[0] * (1.0f - a);
            p[1] = c.g * a + p[1] * (1.0f - a);
            p[2] = c.b * a + p[2] * (1.0f - a);
            p[3] = a + p[3] * (1.0f - a);
        }
    }
}

void Canvas::AddShape(const Shape& shape, const Paint& paint, float opacity) {
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const float fx = static_cast<float>(x) + 0.5f;
            const float fy = static_cast<float>(y) + 0.5f;
            const float cover = Coverage(shape(fx, fy)) * opacity;
            if (cover <= 0.0f) {
                continue;
            }
            const Colour c = paint(fx, fy);
            const float a = c.a * cover;
            float* p = Pixel(x, y);
            p[0] = std::min(p[0] + c.r * a, 1.0f);
            p[1] = std::min(p[1] + c.g * a, 1.0f);
            p[2] = std::min(p[2] + c.b * a, 1.0f);
            // Light does not add up in alpha, which only rises to the strongest single light. On
            // an opaque pixel it stays 1; on an empty one it makes the light visible.
            p[3] = std::min(std::max(p[3], a), 1.0f);
        }
    }
}

void Canvas::AddLight(const Paint& paint) {
    AddShape([](float, float) { return -1e9f; }, paint);
}

void Canvas::Multiply(const std::function<float(float x, float y)>& factor) {
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const float f = factor(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            float* p = Pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                // Premultiplied colour must not exceed alpha, so a factor above 1 brightens only
                // up to that limit.
                p[c] = std::clamp(p[c] * f, 0.0f, p[3]);
            }
        }
    }
}

void Canvas::Composite(const Canvas& layer, float opacity) {
    for (std::size_t i = 0; i < rgba_.size(); i += 4) {
        // The layer is already premultiplied, so only the opacity scales its colour. Both canvases
        // are walked with one index, which is why their sizes must match.
        const float a = layer.rgba_[i + 3] * opacity;
        for (int c = 0; c < 4; ++c) {
            rgba_[i + c] = layer.rgba_[i + c] * opacity + rgba_[i + c] * (1.0f - a);
        }
    }
}

void Canvas::Blur(float radius) {
    // Three passes of a box with this r come close to a Gaussian: a radius of 9 gives r = 5 and a
    // standard deviation of about 5.5 pixels. The minimum of 1 means that even a radius of 0 blurs
    // a little.
    const int r = std::max(1, static_cast<int>(std::lround(radius / 1.7f)));
    std::vector<float> scratch;
    for (int pass = 0; pass < 3; ++pass) {
        // Rows first, then columns, which together average over a square. Working on premultiplied
        // values keeps empty pixels from darkening the colour at soft edges.
        for (int y = 0; y < height_; ++y) {
            BoxBlurLine(Pixel(0, y), width_, 4, r, scratch);
        }
        for (int x = 0; x < width_; ++x) {
            BoxBlurLine(Pixel(x, 0), height_, width_ * 4, r, scratch);
        }
    }
}

void Canvas::Mask(const Shape& shape) {
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const float cover =
                Coverage(shape(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f));
            float* p = Pixel(x, y);
            // Alpha is scaled along with the colour, so the pixel stays correctly premultiplied.
            for (int c = 0; c < 4; ++c) {
                p[c] *= cover;
            }
        }
    }
}

std::vector<std::uint32_t> Canvas::ToArgb(bool dither) const {
    static constexpr float kBayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    std::vector<std::uint32_t> out(static_cast<std::size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const float* p = Pixel(x, y);
            const float a = std::clamp(p[3], 0.0f, 1.0f);
            const auto alpha = static_cast<std::uint32_t>(std::lround(a * 255.0f));
            std::uint32_t argb = alpha << 24;
            // Fully transparent pixels are written as 0, which also avoids dividing by an alpha of
            // zero.
            if (alpha > 0) {
                // The offsets run from about -0.47 to +0.47 and average zero. A level of 100.3
                // becomes 101 at 5 of the 16 positions and 100 at the others, so the area keeps
                // nearly the right tone.
                const float offset = dither ? (kBayer[y & 3][x & 3] + 0.5f) / 16.0f - 0.5f : 0.0f;
                for (int c = 0; c < 3; ++c) {
                    // Added light can raise a colour above its alpha, so the quotient is limited
                    // to 1.
                    const float straight = std::clamp(p[c] / a, 0.0f, 1.0f);
                    const auto v = static_cast<std::uint32_t>(
                        std::clamp(std::lround(straight * 255.0f + offset), 0L, 255L));
                    argb |= v << (16 - 8 * c);
                }
            }
            out[static_cast<std::size_t>(y) * width_ + x] = argb;
        }
    }
    return out;
}

}  // namespace velvica::artwork
