// Raster: the small drawing kit of the artwork generator. Shapes are signed
// distance functions in design units (negative inside); a Canvas turns them
// into anti-aliased pixels at its own scale, compositing "over" in
// premultiplied floating point, and hands the result out as straight 8-bit
// RGBA, which is what the PNG files carry.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace assets {

struct Vec {
    float x = 0, y = 0;
};

// A straight (not premultiplied) colour, every channel in 0..1.
struct Colour {
    float r = 0, g = 0, b = 0, a = 0;
};

// The colour 0xRRGGBB with the given opacity.
inline Colour rgb(uint32_t hex, float alpha = 1.0f) {
    return {float((hex >> 16) & 0xFF) / 255.0f, float((hex >> 8) & 0xFF) / 255.0f, float(hex & 0xFF) / 255.0f,
            alpha};
}

// Channel-wise blend of two colours, t = 0 gives a, t = 1 gives b.
inline Colour mix(const Colour& a, const Colour& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Clamp to 0..1, and Hermite smoothing of t between edge0 and edge1.
inline float saturate(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
inline float smoothstep(float edge0, float edge1, float t) {
    float x = saturate((t - edge0) / (edge1 - edge0));
    return x * x * (3.0f - 2.0f * x);
}

// Length of the vector (dx, dy) (without hypot's care for overflow).
inline float length(float dx, float dy) { return __builtin_sqrtf(dx * dx + dy * dy); }

// Signed distances (design units, negative inside).
float sd_circle(Vec p, Vec centre, float radius);
// Axis-aligned box from (x0, y0) to (x1, y1) with corners rounded by radius.
float sd_box(Vec p, float x0, float y0, float x1, float y1, float radius = 0);
// Segment a-b thickened to a capsule of the given width.
float sd_capsule(Vec p, Vec a, Vec b, float width);
// Any simple polygon, either winding.
float sd_polygon(Vec p, std::initializer_list<Vec> points);
float sd_polygon(Vec p, const std::vector<Vec>& points);

using Shape = std::function<float(Vec)>;
using Paint = std::function<Colour(Vec)>;

// Area touched by a shape, in design units; an empty box means everywhere.
struct Bounds {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A picture being drawn: width x height pixels, `scale` pixels per design
// unit. Pixel (x, y) covers the design square from (x, y) / scale to
// (x + 1, y + 1) / scale; shapes are sampled at pixel centres.
class Canvas {
public:
    Canvas(int width, int height, float scale);

    int width() const { return width_; }
    int height() const { return height_; }
    float scale() const { return scale_; }

    // Composites `paint` over the canvas wherever `shape` is negative, with
    // one pixel of anti-aliasing along its edge (and `feather` design units
    // more, for soft shadows and glows), scaled by `opacity`.
    void fill(const Shape& shape, const Paint& paint, Bounds bounds = {}, float opacity = 1.0f,
              float feather = 0.0f);
    void fill(const Shape& shape, const Colour& colour, Bounds bounds = {}, float opacity = 1.0f,
              float feather = 0.0f);

    // While set, every fill is moved by (dx, dy) design units, softened by
    // `feather` more units and painted in `colour` instead of its own paint
    // (drop shadows of whole drawings).
    void begin_shadow(float dx, float dy, const Colour& colour, float feather = 0.0f);
    void end_shadow();

    // Composites one straight colour over pixel (x, y) with the given weight.
    void blend_pixel(int x, int y, const Colour& colour, float weight);
    // The straight colour of pixel (x, y).
    Colour pixel(int x, int y) const;
    // The whole picture as straight RGBA bytes, row by row.
    std::vector<uint8_t> rgba8() const;

private:
    int width_, height_;
    float scale_;
    std::vector<Colour> premultiplied_;
    bool shadow_ = false;
    Vec shadow_offset_;
    Colour shadow_colour_;
    float shadow_feather_ = 0.0f;
};

// A finished picture as it goes into a PNG file.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // straight RGBA bytes, row by row
};

// Straight colour to RGBA bytes, rounding to nearest; `dither` in -0.5..0.5
// shifts the rounding of the colour channels (ordered dithering).
void store_rgba8(const Colour& colour, uint8_t* out, float dither = 0.0f);

// The 4 x 4 Bayer threshold of pixel (x, y), in -0.5..0.5.
float bayer4(int x, int y);

}  // namespace assets
