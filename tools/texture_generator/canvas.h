#pragma once

// A small raster canvas for drawing the player's artwork: premultiplied floating-point RGBA,
// shapes given by signed distance functions (anti-aliased over one pixel), gradients given by
// paint functions, blur for glows and shadows, and export to 8-bit ARGB with ordered dithering
// so that smooth gradients do not band.

#include <cstdint>
#include <functional>
#include <vector>

namespace velvica::artwork {

// A straight (not premultiplied) colour, channels 0 to 1.
struct Colour {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

// 0xRRGGBB with an alpha.
Colour Hex(std::uint32_t rgb, float alpha = 1.0f);
Colour Mix(const Colour& from, const Colour& to, float t);

// Colour at a point (pixel centres are at +0.5).
using Paint = std::function<Colour(float x, float y)>;
// Signed distance in pixels to a shape's edge: negative inside.
using Shape = std::function<float(float x, float y)>;

Paint Solid(const Colour& colour);
// Linear gradient from `from` at (x0, y0) to `to` at (x1, y1), clamped beyond.
Paint Linear(float x0, float y0, const Colour& from, float x1, float y1, const Colour& to);

// Shapes.
Shape Circle(float cx, float cy, float radius);
Shape RoundedBox(float left, float top, float right, float bottom, float radius);
Shape Capsule(float ax, float ay, float bx, float by, float radius);
// A ring of the given radius and thickness, open over `gapDegrees` around the top, with round
// ends.
Shape OpenRing(float cx, float cy, float radius, float thickness, float gapDegrees);
// A convex or concave polygon, vertices in order.
Shape Polygon(std::vector<float> xy);
Shape Union(Shape a, Shape b);
Shape Subtract(Shape a, Shape b);
Shape Intersect(Shape a, Shape b);

class Canvas {
public:
    Canvas(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }

    // Covers the whole canvas with the paint, over what is there.
    void Fill(const Paint& paint);
    // Paints the inside of the shape, over what is there, scaled by `opacity`.
    void FillShape(const Shape& shape, const Paint& paint, float opacity = 1.0f);
    // Adds light: the paint's colour times its alpha times the coverage is added to the colour.
    void AddShape(const Shape& shape, const Paint& paint, float opacity = 1.0f);
    // Adds light wherever the paint gives some (no shape).
    void AddLight(const Paint& paint);
    // Darkens or lightens the colour (alpha kept) by a factor per pixel.
    void Multiply(const std::function<float(float x, float y)>& factor);
    // Another canvas of the same size over this one.
    void Composite(const Canvas& layer, float opacity = 1.0f);
    // Gaussian-like blur (three box passes) of the given radius in pixels.
    void Blur(float radius);
    // Keeps only what lies inside the shape (alpha scaled by coverage).
    void Mask(const Shape& shape);

    // Premultiplied pixel access.
    const float* Pixel(int x, int y) const;
    float* Pixel(int x, int y);

    // 8-bit straight-alpha ARGB, row by row; colour dithered with a 4 x 4 ordered pattern when
    // `dither` is set.
    std::vector<std::uint32_t> ToArgb(bool dither) const;

private:
    int width_;
    int height_;
    std::vector<float> rgba_;  // premultiplied
};

}  // namespace velvica::artwork
