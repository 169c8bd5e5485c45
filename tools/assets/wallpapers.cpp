// Wallpapers: every picture is a function from a pixel to its colour, built
// from layers (sky gradients, glows, discs, silhouettes given as height
// curves, value noise), then dithered to 8 bits so that the gradients do not
// band.
#include "wallpapers.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "raster.h"

namespace assets {

namespace {

// --- colour and layer helpers --------------------------------------------

struct Stop {
    float at;
    uint32_t colour;
};

// The colour of a gradient through `stops` (sorted by `at`) at position t.
Colour ramp(std::initializer_list<Stop> stops, float t) {
    const Stop* s = stops.begin();
    size_t n = stops.size();
    if (t <= s[0].at) return rgb(s[0].colour);
    for (size_t i = 1; i < n; ++i)
        if (t <= s[i].at)
            return mix(rgb(s[i - 1].colour), rgb(s[i].colour), smoothstep(s[i - 1].at, s[i].at, t));
    return rgb(s[n - 1].colour);
}

// Paints `top` over the opaque `base` with weight `w` times its opacity.
Colour over(const Colour& base, const Colour& top, float w) {
    float a = saturate(top.a * w);
    return {base.r + (top.r - base.r) * a, base.g + (top.g - base.g) * a, base.b + (top.b - base.b) * a, 1.0f};
}

// Light added the way a glow does ("screen"), `w` in 0..1.
Colour glow(const Colour& base, const Colour& light, float w) {
    w = saturate(w);
    auto screen = [w](float b, float l) { return 1.0f - (1.0f - b) * (1.0f - l * w); };
    return {screen(base.r, light.r), screen(base.g, light.g), screen(base.b, light.b), 1.0f};
}

Colour scaled(const Colour& c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

// Coverage of the part of the pixel centred on (x, y) that lies below the
// curve y = h(x) whose slope there is `slope`, one pixel of anti-aliasing.
float below(float y, float h, float slope) { return saturate((y - h) / std::sqrt(1.0f + slope * slope) + 0.5f); }

// Coverage of a disc of radius r at distance d from its centre.
float disc(float d, float r) { return saturate(r - d + 0.5f); }

// --- value noise -----------------------------------------------------------

float lattice(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return float(h & 0xFFFFFF) / float(0xFFFFFF);
}

int floor_int(float v) {
    int i = int(v);
    return v < float(i) ? i - 1 : i;
}

float noise(float x, float y, uint32_t seed) {
    int ix = floor_int(x), iy = floor_int(y);
    float tx = x - float(ix), ty = y - float(iy);
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    float a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
    float c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
    return a + (b - a) * tx + (c - a) * ty + (a - b - c + d) * tx * ty;
}

// Fractal sum of `octaves` noise layers, result in 0..1.
float fbm(float x, float y, int octaves, uint32_t seed) {
    float sum = 0, weight = 0.5f, total = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += noise(x, y, seed + uint32_t(i) * 101u) * weight;
        total += weight;
        x = x * 2.03f + 17.1f;
        y = y * 2.03f + 3.7f;
        weight *= 0.5f;
    }
    return sum / total;
}

// --- height curves -----------------------------------------------------------

struct Wave {
    float amplitude, frequency, phase;
};

// A curve y = base + sum of sines; `height` and `slope` evaluate it.
struct Curve {
    float base;
    std::vector<Wave> waves;

    float height(float x) const {
        float h = base;
        for (const Wave& w : waves) h += w.amplitude * std::sin(x * w.frequency + w.phase);
        return h;
    }
    float slope(float x) const {
        float s = 0;
        for (const Wave& w : waves) s += w.amplitude * w.frequency * std::cos(x * w.frequency + w.phase);
        return s;
    }
};

// A mountain ridge: sharp peaks from folded sines, plus rough noise.
struct Ridge {
    float base;
    std::vector<Wave> waves;  // amplitudes lift the ridge above `base`
    float roughness;
    uint32_t seed;

    float height(float x) const {
        float h = base;
        for (const Wave& w : waves) {
            float fold = 1.0f - std::fabs(std::sin(x * w.frequency + w.phase));
            h -= w.amplitude * fold * fold;
        }
        return h - roughness * (fbm(x * 0.02f, 0.5f, 4, seed) - 0.5f);
    }
    float slope(float x) const { return (height(x + 2) - height(x - 2)) / 4; }
};

// The heights and slopes of a curve at the centre of every pixel column.
struct Profile {
    std::vector<float> heights, slopes;

    template <class Line>
    Profile(const Line& line, int width) {
        for (int x = 0; x < width; ++x) {
            heights.push_back(line.height(float(x) + 0.5f));
            slopes.push_back(line.slope(float(x) + 0.5f));
        }
    }
    float height(float x) const { return heights[index(x)]; }
    float slope(float x) const { return slopes[index(x)]; }
    size_t index(float x) const { return size_t(std::clamp(int(x), 0, int(heights.size()) - 1)); }
};

// --- pictures --------------------------------------------------------------

using PixelFunction = std::function<Colour(float x, float y)>;

Picture paint(int width, int height, const PixelFunction& colour_at) {
    Picture picture{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Colour c = colour_at(float(x) + 0.5f, float(y) + 0.5f);
            c.a = 1.0f;
            store_rgba8(c, &picture.rgba[(size_t(y) * width + x) * 4], bayer4(x, y));
        }
    return picture;
}

struct Puff {
    float x, y, r;
};

// A cloud: a row of puffs cut flat at `base`, white on top, shaded below.
struct Cloud {
    std::vector<Puff> puffs;
    float base;

    float distance(float x, float y) const {
        float d = 1e9f, left = 1e9f, right = -1e9f, low = 1e9f;
        for (const Puff& p : puffs) {
            d = std::min(d, length(x - p.x, y - p.y) - p.r);
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            low = std::min(low, p.r);
        }
        // A flat belly joining the lower halves of the puffs.
        d = std::min(d, sd_capsule({x, y}, {left, base - low}, {right, base - low}, 2 * low));
        return std::max(d, y - base);
    }
};

// Day: a blue sky fading to a warm haze, the sun with its glow, clouds, hazy
// mountains and three rows of green hills lit from the sun's side, with
// firs on the middle hills.
Picture landscape() {
    const float sun_x = 790, sun_y = 200, sun_r = 44;
    const std::vector<Cloud> clouds = {
        {{{250, 178, 30}, {290, 160, 40}, {335, 170, 34}, {372, 182, 24}, {215, 186, 20}}, 196},
        {{{540, 112, 22}, {570, 100, 28}, {602, 108, 22}, {626, 116, 14}}, 124},
        {{{905, 318, 16}, {928, 308, 22}, {955, 316, 16}}, 326},
        {{{118, 330, 14}, {140, 322, 19}, {162, 330, 13}}, 338},
    };
    const int width = 1024;
    const Profile mountains(Ridge{470, {{95, 0.0061f, 0.4f}, {55, 0.0137f, 2.1f}, {20, 0.031f, 0.7f}}, 22, 11}, width);
    const Profile hills_far(Curve{548, {{22, 0.0067f, 0.5f}, {12, 0.0171f, 1.3f}, {4, 0.049f, 0.2f}}}, width);
    const Profile hills_mid(Curve{612, {{30, 0.0052f, 2.2f}, {14, 0.0141f, 0.4f}, {5, 0.037f, 1.0f}}}, width);
    const Profile hills_near(Curve{694, {{36, 0.0046f, 4.0f}, {11, 0.0118f, 2.0f}, {4, 0.029f, 0.3f}}}, width);
    struct Fir {
        float x, height, foot = 0;
    };
    std::vector<Fir> firs = {{596, 40}, {618, 52}, {640, 36}, {868, 44}, {890, 58}, {912, 46},
                             {936, 34}, {352, 30}, {372, 38}};
    for (Fir& fir : firs) fir.foot = hills_mid.height(fir.x) + 6;

    auto hill = [](Colour c, const Profile& curve, float x, float y, Colour lit, Colour shade, float depth) {
        float h = curve.height(x), s = curve.slope(x);
        float cover = below(y, h, s);
        if (cover <= 0) return c;
        // Ground sloping down towards the sun (right) faces it.
        Colour ground = mix(shade, lit, saturate(0.55f + s * 2.2f));
        ground = mix(ground, scaled(shade, 0.82f), saturate((y - h) / depth));
        return over(c, ground, cover);
    };

    return paint(width, 768, [&](float x, float y) {
        Colour c = ramp({{0, 0x1D57AE}, {260, 0x4C97E0}, {420, 0xA9D3F2}, {520, 0xF7E2B5}}, y);
        float d_sun = length(x - sun_x, y - sun_y);
        c = glow(c, rgb(0xFFF0C4), 0.55f * std::exp(-d_sun / 70) + 0.30f * std::exp(-d_sun / 260));
        c = over(c, rgb(0xFFFBE8), disc(d_sun, sun_r));
        for (const Cloud& cloud : clouds) {
            float d = cloud.distance(x, y);
            if (d > 3) continue;
            Colour puff = mix(rgb(0xFFFFFF), rgb(0xC9D9EA), smoothstep(cloud.base - 40, cloud.base, y));
            c = over(c, puff, 0.92f * saturate(0.5f - d / 2.5f));
        }
        // Mountains, lighter towards their feet where the haze is.
        float hm = mountains.height(x);
        float cm = below(y, hm, mountains.slope(x));
        if (cm > 0) {
            Colour rock = mix(rgb(0x6F8EBF), rgb(0xB8CDE5), smoothstep(380, 540, y));
            // Snow above a ragged line, in shade on the sides away from the
            // sun.
            float snow_line = 418 + 44 * (fbm(x * 0.06f, 2.5f, 4, 17) - 0.5f);
            Colour snow = mountains.slope(x) < 0 ? rgb(0xCCD8EA) : rgb(0xF4F7FC);
            rock = mix(rock, snow, saturate(snow_line - y + 0.5f));
            c = over(c, rock, cm);
        }
        c = hill(c, hills_far, x, y, rgb(0x9CCB7E), rgb(0x6FA267), 70);
        c = hill(c, hills_mid, x, y, rgb(0x7DBF52), rgb(0x4E8F3A), 90);
        for (const Fir& fir : firs) {
            float foot = fir.foot;
            float top = foot - fir.height, half = fir.height * 0.24f;
            if (y < top - 2 || y > foot + 2 || std::fabs(x - fir.x) > half + 2) continue;
            float d = sd_polygon({x, y}, {{fir.x, top}, {fir.x + half, foot - 4}, {fir.x - half, foot - 4}});
            Colour needles = x > fir.x ? rgb(0x2F6B2C) : rgb(0x23531F);
            c = over(c, needles, saturate(0.5f - d));
            float trunk = sd_box({x, y}, fir.x - 1.2f, foot - 5, fir.x + 1.2f, foot);
            c = over(c, rgb(0x4A3423), saturate(0.5f - trunk));
        }
        c = hill(c, hills_near, x, y, rgb(0x5FA83C), rgb(0x336F27), 110);
        return c;
    });
}

// Night: stars and a faint milky way over mountains, a crescent moon, and a
// lake that mirrors the mountains and the moon's light.
Picture night() {
    const float moon_x = 770, moon_y = 160, moon_r = 42;
    const float shore = 628;
    const int width = 1024;
    const Profile far(Ridge{560, {{120, 0.0048f, 0.9f}, {60, 0.0121f, 0.2f}, {25, 0.027f, 1.7f}}, 26, 5}, width);
    const Profile near(Ridge{shore + 6, {{70, 0.0062f, 2.6f}, {30, 0.0173f, 0.8f}, {10, 0.041f, 0.1f}}, 16, 9}, width);

    auto stars = [](float x, float y) {
        const float cell = 22;
        float light = 0;
        int cx = floor_int(x / cell), cy = floor_int(y / cell);
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) {
                int gx = cx + i, gy = cy + j;
                if (lattice(gx, gy, 71) > 0.62f) continue;
                float sx = (float(gx) + 0.15f + 0.7f * lattice(gx, gy, 72)) * cell;
                float sy = (float(gy) + 0.15f + 0.7f * lattice(gx, gy, 73)) * cell;
                float b = lattice(gx, gy, 74);
                b = b * b * b;
                float d = length(x - sx, y - sy);
                float r = 0.45f + 1.1f * b;
                light += (0.35f + 0.65f * b) * disc(d, r) + 0.5f * b * std::exp(-d / 2.2f);
            }
        return light;
    };

    // The scene above the water; the lake mirrors it.
    auto above = [&](float x, float y) {
        Colour c = ramp({{0, 0x04060F}, {300, 0x111842}, {470, 0x2A2562}, {580, 0x4B3474}}, y);
        // The milky way: a soft diagonal band of cloudy light.
        float across = (x * 0.42f - y * 0.91f + 60) / 110;
        float band = std::exp(-across * across) * (0.35f + 0.65f * fbm(x * 0.012f, y * 0.012f, 5, 3));
        c = glow(c, rgb(0xB9B2E8), 0.22f * band);
        c = glow(c, rgb(0xF4F1FF), saturate(stars(x, y)) * saturate((600 - y) / 260));
        float d_moon = length(x - moon_x, y - moon_y);
        c = glow(c, rgb(0x8E9BE0), 0.45f * std::exp(-d_moon / 90));
        float lit = std::min(disc(d_moon, moon_r), 1.0f - disc(length(x - moon_x + 19, y - moon_y + 9), moon_r - 2));
        c = over(c, rgb(0x262C55), disc(d_moon, moon_r) * 0.6f);
        c = over(c, mix(rgb(0xFFF6DC), rgb(0xE8DDB8), saturate((x - moon_x) / moon_r)), lit);
        float hf = far.height(x);
        float cf = below(y, hf, far.slope(x));
        if (cf > 0) {
            Colour rock = mix(rgb(0x2C3068), rgb(0x1A1C45), smoothstep(420, 620, y));
            c = over(c, rock, cf);
        }
        float hn = near.height(x);
        float cn = below(y, hn, near.slope(x));
        if (cn > 0) c = over(c, mix(rgb(0x15173A), rgb(0x0A0B1E), smoothstep(540, shore, y)), cn);
        return c;
    };

    return paint(width, 768, [&](float x, float y) {
        if (y < shore) return above(x, y);
        float depth = y - shore;
        float ripple = 2.5f * std::sin(y * 0.9f + 3 * fbm(x * 0.02f, y * 0.1f, 2, 8)) * saturate(depth / 40);
        Colour c = scaled(above(x + ripple, shore - depth * 1.1f), 0.62f);
        c = mix(c, rgb(0x0B0C24), saturate(depth / 260));
        // The moon's path on the water: broken streaks, wider nearer.
        float spread = 16 + depth * 0.45f;
        float column = std::exp(-std::pow((x - moon_x + 6) / spread, 2.0f));
        float streak = smoothstep(0.55f, 0.85f, noise(x * 0.05f, depth * 0.35f + 0.02f * depth * depth / 10, 21));
        c = glow(c, rgb(0xFFF1D0), 0.75f * column * streak);
        c = over(c, rgb(0x9EA6E0), 0.35f * saturate(1.0f - depth));
        return c;
    });
}

// Sunset over the sea: a violet to orange sky with thin clouds, the sun
// touching the horizon, its path on the waves, an island and a few birds.
Picture sea() {
    const float horizon = 452, sun_x = 610, sun_r = 64;
    const float sun_y = horizon - 18;
    const Profile island(Curve{horizon + 6, {{22, 0.012f, 1.9f}, {6, 0.041f, 0.3f}}}, 1024);
    struct Bird {
        float x, y, span;
    };
    const std::vector<Bird> birds = {{402, 262, 13}, {434, 282, 10}, {458, 252, 8}};

    return paint(1024, 768, [&](float x, float y) {
        float d_sun = length(x - sun_x, y - sun_y);
        if (y < horizon) {
            Colour c = ramp({{0, 0x1B2358}, {170, 0x4C3382}, {300, 0xB74E84}, {390, 0xF2784E}, {452, 0xFFC164}}, y);
            c = glow(c, rgb(0xFFD79A), 0.6f * std::exp(-d_sun / 80) + 0.35f * std::exp(-d_sun / 300));
            // Thin streaks of cloud, lit from below near the sun.
            float density = smoothstep(0.52f, 0.78f, fbm(x * 0.0035f, y * 0.028f, 5, 41));
            density *= smoothstep(90, 170, y) * (1.0f - smoothstep(360, 430, y));
            Colour cloud = mix(rgb(0x5A2F6E), rgb(0xFF9C6B), saturate(1.2f - d_sun / 420) + 0.3f * smoothstep(250, 400, y));
            c = over(c, cloud, 0.8f * density);
            c = over(c, mix(rgb(0xFFF7D1), rgb(0xFFC35C), saturate(d_sun / sun_r)), disc(d_sun, sun_r));
            for (const Bird& b : birds) {
                float wing = std::min(sd_capsule({x, y}, {b.x - b.span, b.y - b.span * 0.35f}, {b.x, b.y}, 1.6f),
                                      sd_capsule({x, y}, {b.x, b.y}, {b.x + b.span, b.y - b.span * 0.4f}, 1.6f));
                c = over(c, rgb(0x2A1838), saturate(0.5f - wing));
            }
            float h = island.height(x);
            if (x > 60 && x < 400) {
                float fade = smoothstep(60, 140, x) * (1.0f - smoothstep(300, 400, x));
                h = horizon - std::max(0.0f, horizon - h) * fade;
                c = over(c, mix(rgb(0x3A2247), rgb(0x5A3050), smoothstep(horizon - 30, horizon, y)),
                         below(y, h, island.slope(x) * fade));
            }
            return c;
        }
        // The sea seen at a slant, dy rows below the horizon. Waves are long
        // across and short in depth; both shrink towards the horizon, where
        // they fade to their mean.
        float dy = y - horizon;
        float across = (x - sun_x) * 3.0f / (dy + 30);
        float depth = 32 * std::log(dy + 30);
        Colour c = ramp({{0, 0xF2A35F}, {30, 0xB75A6E}, {120, 0x4B2C68}, {316, 0x160F33}}, dy);
        float fade = smoothstep(4, 60, dy);
        float waves = 0.5f + (fbm(across, depth, 4, 55) - 0.5f) * fade;
        c = scaled(c, 1.0f - 0.22f * fade * smoothstep(0.35f, 0.7f, waves));
        float spread = 46 + dy * 0.7f;
        float column = std::exp(-std::pow((x - sun_x) / spread, 2.0f));
        float glint = smoothstep(0.5f, 0.7f, waves) * fade + (1 - fade) * 0.8f;
        c = glow(c, rgb(0xFFD58A), column * glint * (0.95f - 0.5f * saturate(dy / 316)));
        c = glow(c, rgb(0xFFC57A), 0.5f * std::exp(-dy / 6));
        return c;
    });
}

// Abstract waves: bands of colour from light cyan to deep blue, each casting
// a soft shadow on the band behind it, with a few faint bubbles of light.
Picture waves() {
    const int width = 1600, height = 900;
    std::vector<Profile> edges;
    for (const Curve& curve : {Curve{300, {{40, 0.0031f, 0.3f}, {12, 0.0083f, 2.0f}}},
                               Curve{420, {{42, 0.0027f, 1.6f}, {12, 0.0091f, 0.4f}}},
                               Curve{530, {{40, 0.0034f, 3.1f}, {11, 0.0102f, 1.1f}}},
                               Curve{640, {{38, 0.0029f, 4.4f}, {10, 0.0117f, 2.7f}}},
                               Curve{752, {{34, 0.0036f, 0.9f}, {9, 0.0089f, 3.6f}}}})
        edges.emplace_back(curve, width);
    const uint32_t tops[] = {0x8AF0E6, 0x3FC8D6, 0x1E93C2, 0x1863A6, 0x13397D};
    const uint32_t bottoms[] = {0x35B9C7, 0x1988B0, 0x17609A, 0x123E7C, 0x0B1F4F};
    struct Bubble {
        float x, y, r;
    };
    const std::vector<Bubble> bubbles = {{1180, 120, 90}, {1360, 230, 46}, {980, 190, 30}, {260, 110, 60}, {520, 70, 24}};

    return paint(width, height, [&](float x, float y) {
        Colour c = mix(rgb(0x0C1E45), rgb(0x2A6F9E), saturate((x * 0.6f + (height - y)) / 1700) * 0.5f +
                                                          saturate((y - 0) / 520) * 0.5f);
        for (const Bubble& b : bubbles) {
            if (std::fabs(x - b.x) > b.r + 3 || std::fabs(y - b.y) > b.r + 3) continue;
            float d = length(x - b.x, y - b.y);
            c = glow(c, rgb(0xBFF6FF), 0.07f * disc(d, b.r) + 0.05f * saturate(1.0f - std::fabs(d - b.r) / 2));
        }
        for (size_t i = 0; i < edges.size(); ++i) {
            float h = edges[i].height(x), s = edges[i].slope(x);
            // The soft shadow of this band on the one behind.
            if (y < h && h - y < 200) c = scaled(c, 1.0f - 0.35f * std::exp((y - h) / 26));
            float cover = below(y, h, s);
            if (cover <= 0) continue;
            Colour band = mix(rgb(tops[i]), rgb(bottoms[i]), saturate((y - h) / 180));
            band = glow(band, rgb(0xFFFFFF), 0.35f * saturate(1.0f - (y - h) / 3));
            c = over(c, band, cover);
        }
        return c;
    });
}

}  // namespace

const char* wallpaper_name(int index) {
    static const char* const NAMES[WALLPAPER_COUNT] = {"landscape.png", "gece.png", "deniz.png", "DALGA.PNG"};
    return NAMES[index];
}

Picture make_wallpaper(int index) {
    static Picture (*const PAINTERS[WALLPAPER_COUNT])() = {landscape, night, sea, waves};
    return PAINTERS[index]();
}

}  // namespace assets
