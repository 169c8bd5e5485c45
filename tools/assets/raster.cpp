// Raster: signed-distance shapes and the anti-aliasing canvas (see raster.h).
#include "raster.h"

#include <algorithm>
#include <cmath>

namespace assets {

namespace {

float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
Vec sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }

// Tracks the smallest squared distance to an edge, so a single square root at the end is enough,
// and flips the sign once for every edge that a horizontal ray from p crosses. An odd number of
// crossings leaves s at -1, meaning inside. Needs at least one point, since v[0] is read up front.
template <class Points>
float polygon_distance(Vec p, const Points& points) {
    const Vec* v = &*points.begin();
    size_t n = points.size();
    float d = dot(sub(p, v[0]), sub(p, v[0]));
    float s = 1.0f;
    for (size_t i = 0, j = n - 1; i < n; j = i, ++i) {
        Vec e = sub(v[j], v[i]);
        Vec w = sub(p, v[i]);
        float t = std::clamp(dot(w, e) / dot(e, e), 0.0f, 1.0f);
        Vec b = {w.x - e.x * t, w.y - e.y * t};
        d = std::min(d, dot(b, b));
        bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = e.x * w.y > e.y * w.x;
        // The two triples cover edges running in opposite vertical directions, which is why either
        // winding works. Pairing >= with < makes each edge half-open in y, so a ray through a
        // shared vertex is not counted twice.
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * std::sqrt(d);
}

}  // namespace

float sd_circle(Vec p, Vec centre, float radius) {
    return length(p.x - centre.x, p.y - centre.y) - radius;
}

float sd_box(Vec p, float x0, float y0, float x1, float y1, float radius) {
    // The box is shrunk by the radius here and grown back by the final subtraction, which rounds
    // the corners. For a box from 0 to 10 with radius 2, hx is 3; at (10, 5) qx is 2 and qy is -3,
    // giving 2 + 0 - 2 = 0, exactly on the edge.
    float hx = (x1 - x0) * 0.5f - radius, hy = (y1 - y0) * 0.5f - radius;
    float qx = std::fabs(p.x - (x0 + x1) * 0.5f) - hx;
    float qy = std::fabs(p.y - (y0 + y1) * 0.5f) - hy;
    float outside = length(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

float sd_capsule(Vec p, Vec a, Vec b, float width) {
    Vec pa = sub(p, a), ba = sub(b, a);
    float len2 = dot(ba, ba);
    // A segment of zero length would divide by zero; with t = 0 it becomes a circle around a.
    float t = len2 > 0 ? std::clamp(dot(pa, ba) / len2, 0.0f, 1.0f) : 0.0f;
    return length(pa.x - ba.x * t, pa.y - ba.y * t) - width * 0.5f;
}

float sd_polygon(Vec p, std::initializer_list<Vec> points) { return polygon_distance(p, points); }
float sd_polygon(Vec p, const std::vector<Vec>& points) { return polygon_distance(p, points); }

Canvas::Canvas(int width, int height, float scale)
    : width_(width), height_(height), scale_(scale), premultiplied_(size_t(width) * height) {}

// x and y must lie inside the canvas, as they index the buffer directly.
void Canvas::blend_pixel(int x, int y, const Colour& colour, float weight) {
    float a = saturate(colour.a * weight);
    if (a <= 0.0f) return;
    Colour& d = premultiplied_[size_t(y) * width_ + x];
    float keep = 1.0f - a;
    d.r = colour.r * a + d.r * keep;
    d.g = colour.g * a + d.g * keep;
    d.b = colour.b * a + d.b * keep;
    d.a = a + d.a * keep;
}

void Canvas::fill(const Shape& shape, const Paint& paint, Bounds bounds, float opacity, float feather) {
    Vec offset = shadow_ ? shadow_offset_ : Vec{};
    if (shadow_) feather += shadow_feather_;
    // Width in pixels of the edge's fade, centred on the outline. At scale 2 with a feather of 3,
    // ramp is 7, so coverage falls from 1 to 0 between 3.5 pixels inside and 3.5 outside.
    float ramp = 1.0f + feather * scale_;
    int px0 = 0, py0 = 0, px1 = width_, py1 = height_;
    if (bounds.x1 > bounds.x0 && bounds.y1 > bounds.y0) {
        // The fade reaches only half of ramp beyond the outline, so this margin keeps tight bounds
        // from cutting it off.
        float margin = ramp;
        px0 = std::max(0, int(std::floor((bounds.x0 + offset.x) * scale_ - margin)));
        py0 = std::max(0, int(std::floor((bounds.y0 + offset.y) * scale_ - margin)));
        px1 = std::min(width_, int(std::ceil((bounds.x1 + offset.x) * scale_ + margin)));
        py1 = std::min(height_, int(std::ceil((bounds.y1 + offset.y) * scale_ + margin)));
    }
    for (int y = py0; y < py1; ++y) {
        for (int x = px0; x < px1; ++x) {
            // Moving the sample point back by the offset moves the drawn shape forward by it.
            Vec p = {(float(x) + 0.5f) / scale_ - offset.x, (float(y) + 0.5f) / scale_ - offset.y};
            float coverage = saturate(0.5f - shape(p) * scale_ / ramp);
            if (coverage <= 0.0f) continue;
            blend_pixel(x, y, shadow_ ? shadow_colour_ : paint(p), coverage * opacity);
        }
    }
}

void Canvas::fill(const Shape& shape, const Colour& colour, Bounds bounds, float opacity, float feather) {
    fill(shape, [&colour](Vec) { return colour; }, bounds, opacity, feather);
}

// Shadows do not nest: a second call replaces the first one's settings.
void Canvas::begin_shadow(float dx, float dy, const Colour& colour, float feather) {
    shadow_ = true;
    shadow_feather_ = feather;
    shadow_offset_ = {dx, dy};
    shadow_colour_ = colour;
}

void Canvas::end_shadow() { shadow_ = false; }

Colour Canvas::pixel(int x, int y) const {
    const Colour& c = premultiplied_[size_t(y) * width_ + x];
    // Avoids dividing by zero where nothing has been drawn.
    if (c.a <= 0.0f) return {};
    return {c.r / c.a, c.g / c.a, c.b / c.a, c.a};
}

std::vector<uint8_t> Canvas::rgba8() const {
    std::vector<uint8_t> out(size_t(width_) * height_ * 4);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) store_rgba8(pixel(x, y), &out[(size_t(y) * width_ + x) * 4]);
    return out;
}

// Without dither 0.5 becomes 128; with -0.46875 it becomes 127.
void store_rgba8(const Colour& colour, uint8_t* out, float dither) {
    // Clamped to 0..255.99 first, so truncation is the floor.
    auto channel = [](float v, float shift) { return uint8_t(std::clamp(v * 255.0f + 0.5f + shift, 0.0f, 255.99f)); };
    out[0] = channel(colour.r, dither);
    out[1] = channel(colour.g, dither);
    out[2] = channel(colour.b, dither);
    out[3] = channel(colour.a, 0.0f);
}

float bayer4(int x, int y) {
    static const uint8_t matrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // The half step centres the thresholds on zero, from -0.46875 to 0.46875, so dithering leaves
    // the average brightness unshifted.
    return (float(matrix[y & 3][x & 3]) + 0.5f) / 16.0f - 0.5f;
}

}  // namespace assets
