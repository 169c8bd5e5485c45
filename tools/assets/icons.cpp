// Icons: the application icons (see icons.h). Every glyph is drawn in a
// 40-unit design square over the shared tile; a Canvas renders the design
// at any pixel size.
#include "icons.h"

#include <algorithm>
#include <cmath>

#include "raster.h"

namespace assets {

namespace {

constexpr float PI = 3.14159265f;

const Colour WHITE = rgb(0xFFFFFF);
const Colour GLYPH_SHADOW = rgb(0x000000, 0.30f);

Paint vertical(float y0, float y1, Colour top, Colour bottom) {
    return [=](Vec p) { return mix(top, bottom, saturate((p.y - y0) / (y1 - y0))); };
}

Bounds box(float x0, float y0, float x1, float y1) { return {x0, y0, x1, y1}; }

// The tile every icon stands on: a rounded square with a soft shadow, a
// vertical gradient, a darker rim and a light bevel along its top.
void draw_tile(Canvas& c, uint32_t top, uint32_t bottom) {
    Colour low = rgb(bottom);
    Colour rim = {low.r * 0.62f, low.g * 0.62f, low.b * 0.62f, 1.0f};
    auto tile = [](Vec p) { return sd_box(p, 2, 2, 38, 38, 8); };
    c.fill([](Vec p) { return sd_box(p, 2.5f, 3.5f, 37.5f, 38.6f, 8); }, rgb(0x000000, 0.45f), box(2, 3, 38, 39),
           1.0f, 0.8f);
    c.fill(tile, vertical(2, 38, rgb(top), low), box(2, 2, 38, 38));
    // Gloss over the upper half, fading out downwards.
    c.fill([tile](Vec p) { return std::max(tile(p) + 1.2f, sd_circle(p, {20, -22}, 42)); },
           [](Vec p) { return rgb(0xFFFFFF, 0.22f * saturate((21 - p.y) / 18)); }, box(2, 2, 38, 21));
    // Rim: a band just inside the edge, lighter along the top.
    c.fill([tile](Vec p) { float d = tile(p); return std::max(d, -d - 0.9f); },
           [rim](Vec p) { return mix(rgb(0xFFFFFF, 0.55f), rim, smoothstep(4, 12, p.y)); }, box(2, 2, 38, 38));
}

// Draws `glyph` twice: first as its own soft shadow one unit lower, then
// itself.
template <class Glyph>
void with_shadow(Canvas& c, Glyph glyph) {
    c.begin_shadow(0, 1.0f, GLYPH_SHADOW, 0.5f);
    glyph();
    c.end_shadow();
    glyph();
}

// files: a manila folder holding a white sheet, on blue.
void draw_files(Canvas& c) {
    draw_tile(c, 0x63ABF7, 0x1F5FC8);
    with_shadow(c, [&] {
        Colour back_top = rgb(0xE9A321), back_bottom = rgb(0xC7800C);
        c.fill([](Vec p) { return std::min(sd_box(p, 8, 13, 32, 30, 2), sd_box(p, 8, 10, 18, 16, 2)); },
               vertical(10, 30, back_top, back_bottom), box(8, 10, 32, 30));
        c.fill([](Vec p) { return sd_box(p, 11, 12.5f, 29.5f, 26, 1); }, rgb(0xF8F8F4), box(11, 12, 30, 26));
        c.fill([](Vec p) { return sd_polygon(p, {{7, 17}, {33, 17}, {32, 31}, {8, 31}}) - 0.8f; },
               vertical(16, 31, rgb(0xFFDD6E), rgb(0xF2AE2E)), box(6, 16, 34, 32));
    });
    // A light edge along the front flap.
    c.fill([](Vec p) { return sd_box(p, 8, 16.4f, 32, 17.6f, 0.6f); }, rgb(0xFFF2B8, 0.9f), box(7, 16, 33, 18));
}

// terminal: a dark screen with a green prompt and cursor.
void draw_terminal(Canvas& c) {
    draw_tile(c, 0x4A525D, 0x16191E);
    // A title strip across the top of the screen.
    c.fill([](Vec p) { return std::max(sd_box(p, 2, 2, 38, 38, 8), p.y - 9.0f); }, rgb(0x6B7480, 0.55f),
           box(2, 2, 38, 9));
    Colour green = rgb(0x7CF58E);
    with_shadow(c, [&] {
        c.fill([](Vec p) {
                   return std::min(sd_capsule(p, {10.5f, 15}, {17, 21}, 3.4f), sd_capsule(p, {17, 21}, {10.5f, 27}, 3.4f));
               },
               green, box(8, 13, 19, 29));
        c.fill([](Vec p) { return sd_box(p, 19.5f, 25.5f, 30, 28.8f, 0.8f); }, green, box(19, 25, 30, 29));
    });
}

// tasks: a list of running tasks, each a coloured state mark and a bar.
void draw_tasks(Canvas& c) {
    draw_tile(c, 0x6ED46B, 0x23873A);
    with_shadow(c, [&] {
        c.fill([](Vec p) { return sd_box(p, 9, 8.5f, 31, 31.5f, 2.2f); }, vertical(8, 32, WHITE, rgb(0xE6ECF1)),
               box(9, 8, 31, 32));
    });
    const uint32_t marks[3] = {0x2F8FE0, 0xF59F00, 0xE03131};
    const float bars[3] = {28, 24.5f, 26.5f};
    for (int i = 0; i < 3; ++i) {
        float y = 11.5f + 6.5f * float(i);
        c.fill([y](Vec p) { return sd_box(p, 12, y, 16.5f, y + 4.5f, 1); }, rgb(marks[i]), box(12, y, 17, y + 5));
        float end = bars[i];
        c.fill([y, end](Vec p) { return sd_box(p, 18.5f, y + 0.8f, end, y + 3.7f, 1.2f); }, rgb(0x8795A3),
               box(18, y, end, y + 5));
    }
}

// calculator: a dark calculator with a green display and a key pad, on
// orange.
void draw_calculator(Canvas& c) {
    draw_tile(c, 0xFFB057, 0xE2560B);
    with_shadow(c, [&] {
        c.fill([](Vec p) { return sd_box(p, 10.5f, 6.5f, 29.5f, 33.5f, 3); }, vertical(6, 34, rgb(0x46586B), rgb(0x222F3C)),
               box(10, 6, 30, 34));
    });
    c.fill([](Vec p) { return sd_box(p, 13, 9, 27, 15.5f, 1); }, vertical(9, 16, rgb(0xD5FBD0), rgb(0xA8E6A0)),
           box(13, 9, 27, 16));
    // Digits on the display, as three short dark bars.
    c.fill([](Vec p) { return sd_box(p, 19, 11, 25.5f, 13.8f, 0.6f); }, rgb(0x2B4A2B, 0.75f), box(19, 11, 26, 14));
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            float x = 13 + 5 * float(col), y = 18 + 5 * float(row);
            bool equals = row == 2 && col == 2;
            c.fill([x, y](Vec p) { return sd_box(p, x, y, x + 4, y + 4, 0.9f); },
                   equals ? rgb(0xFF8A2A) : rgb(0xE9EEF2), box(x, y, x + 4, y + 4));
        }
    }
}

// notepad: a ruled sheet with a red pencil, on yellow.
void draw_notepad(Canvas& c) {
    draw_tile(c, 0xFFE36E, 0xEBA800);
    with_shadow(c, [&] {
        c.fill([](Vec p) { return sd_box(p, 9, 7, 29, 33, 1.5f); }, vertical(7, 33, WHITE, rgb(0xEEF1F4)),
               box(9, 7, 29, 33));
    });
    for (int i = 0; i < 5; ++i) {
        float y = 12 + 4.3f * float(i);
        c.fill([y](Vec p) { return sd_box(p, 11.5f, y, 26.5f, y + 1.2f); }, rgb(0x6F9FD8), box(11, y, 27, y + 1.2f));
    }
    c.fill([](Vec p) { return sd_box(p, 13.4f, 8, 14.4f, 32); }, rgb(0xE8590C, 0.8f), box(13, 8, 15, 32));
    // The pencil lies from the upper right down to its point at the lower
    // left; along it (u) come the eraser, the ferrule, the body, the wood
    // and the lead.
    const Vec tail = {33.5f, 12}, tip = {18.5f, 29};
    float len = length(tip.x - tail.x, tip.y - tail.y);
    Vec dir = {(tip.x - tail.x) / len, (tip.y - tail.y) / len};
    Vec side = {-dir.y, dir.x};
    auto at = [&](float u, float v) { return Vec{tail.x + dir.x * u + side.x * v, tail.y + dir.y * u + side.y * v}; };
    const float half = 2.6f;
    auto band = [&](float u0, float u1) {
        std::vector<Vec> quad = {at(u0, -half), at(u1, -half), at(u1, half), at(u0, half)};
        return [quad](Vec p) { return sd_polygon(p, quad); };
    };
    Bounds area = box(16, 9, 37, 31);
    with_shadow(c, [&] {
        c.fill(band(0, 3.2f), rgb(0xF783AC), area);
        c.fill(band(3.2f, 5.2f), rgb(0xCED4DA), area);
        c.fill(band(5.2f, len - 5.5f), [&](Vec p) {
            float v = (p.x - tail.x) * side.x + (p.y - tail.y) * side.y;
            return v < -0.9f ? rgb(0xF03E3E) : v < 0.9f ? rgb(0xC92A2A) : rgb(0xA61E1E);
        }, area);
        std::vector<Vec> wood = {at(len - 5.5f, -half), at(len - 5.5f, half), at(len, 0)};
        c.fill([wood](Vec p) { return sd_polygon(p, wood); }, rgb(0xF3D3A0), area);
        std::vector<Vec> lead = {at(len - 2.2f, -half * 0.4f), at(len - 2.2f, half * 0.4f), at(len, 0)};
        c.fill([lead](Vec p) { return sd_polygon(p, lead); }, rgb(0x343A40), area);
    });
}

// system: a processor chip with pins on every side, on violet.
void draw_system(Canvas& c) {
    draw_tile(c, 0xA68BFF, 0x4D2BCB);
    // Fewer, wider pins when the icon is small, so that they stay apart.
    bool small = c.scale() < 0.8f;
    int pins = small ? 3 : 4;
    float pitch = small ? 5.0f : 3.9f, half = small ? 1.25f : 0.9f;
    with_shadow(c, [&] {
        for (int i = 0; i < pins; ++i) {
            float t = 20 + pitch * (float(i) - float(pins - 1) / 2);
            Colour pin = rgb(0xE3E7EC);
            c.fill([t, half](Vec p) { return sd_box(p, t - half, 7.5f, t + half, 32.5f, 0.5f); }, pin,
                   box(t - 2, 7, t + 2, 33));
            c.fill([t, half](Vec p) { return sd_box(p, 7.5f, t - half, 32.5f, t + half, 0.5f); }, pin,
                   box(7, t - 2, 33, t + 2));
        }
        c.fill([](Vec p) { return sd_box(p, 11, 11, 29, 29, 2.2f); }, vertical(11, 29, rgb(0xF4F6F8), rgb(0xC3CAD4)),
               box(11, 11, 29, 29));
    });
    c.fill([](Vec p) { return sd_box(p, 15, 15, 25, 25, 1.2f); }, vertical(15, 25, rgb(0x5B3FD0), rgb(0x2E1A85)),
           box(15, 15, 25, 25));
    c.fill([](Vec p) { return sd_circle(p, {13.6f, 13.6f}, 0.9f); }, rgb(0x7C8794), box(12, 12, 15, 15));
    c.fill([](Vec p) { return std::max(sd_box(p, 15, 15, 25, 25, 1.2f), p.x + p.y - 37.0f); },
           rgb(0xFFFFFF, 0.18f), box(15, 15, 25, 25));
}

// clock: a clock face at ten past ten, on red.
void draw_clock(Canvas& c) {
    draw_tile(c, 0xFF8080, 0xCF2433);
    const Vec centre = {20, 20};
    with_shadow(c, [&] {
        c.fill([centre](Vec p) { return sd_circle(p, centre, 13.5f); }, rgb(0x343A40), box(6, 6, 34, 34));
    });
    c.fill([centre](Vec p) { return sd_circle(p, centre, 12); }, vertical(8, 32, WHITE, rgb(0xE3E7EB)), box(7, 7, 33, 33));
    // Only the four quarter marks when the icon is small.
    bool small = c.scale() < 0.8f;
    for (int i = 0; i < 12; ++i) {
        float angle = float(i) * PI / 6;
        float s = std::sin(angle), k = -std::cos(angle);
        bool major = i % 3 == 0;
        if (small && !major) continue;
        float r0 = major ? 8.6f : 9.6f;
        Vec a = {centre.x + s * r0, centre.y + k * r0}, b = {centre.x + s * 10.6f, centre.y + k * 10.6f};
        c.fill([a, b, major](Vec p) { return sd_capsule(p, a, b, major ? 1.6f : 1.0f); }, rgb(0x495057),
               box(8, 8, 32, 32));
    }
    auto hand = [&](float angle, float length, float width, Colour colour) {
        Vec end = {centre.x + std::sin(angle) * length, centre.y - std::cos(angle) * length};
        Vec back = {centre.x - std::sin(angle) * 1.5f, centre.y + std::cos(angle) * 1.5f};
        c.fill([=](Vec p) { return sd_capsule(p, back, end, width); }, colour, box(7, 7, 33, 33));
    };
    hand(10.17f * PI / 6, 6.3f, 2.4f, rgb(0x212529));
    hand(2.0f * PI / 6, 9.0f, 1.8f, rgb(0x212529));
    hand(7.0f * PI / 6, 9.5f, 0.8f, rgb(0xE03131));
    c.fill([centre](Vec p) { return sd_circle(p, centre, 1.4f); }, rgb(0xE03131), box(18, 18, 22, 22));
}

// converter: two opposed arrows over a ruler, on teal.
void draw_converter(Canvas& c) {
    draw_tile(c, 0x4FD8C8, 0x0F8A80);
    with_shadow(c, [&] {
        c.fill([](Vec p) {
                   float shaft = sd_box(p, 9, 11.6f, 25, 15.4f, 1.2f);
                   float head = sd_polygon(p, {{23, 8}, {31.5f, 13.5f}, {23, 19}}) - 0.6f;
                   return std::min(shaft, head);
               },
               WHITE, box(8, 7, 33, 20));
        c.fill([](Vec p) {
                   float shaft = sd_box(p, 15, 20.6f, 31, 24.4f, 1.2f);
                   float head = sd_polygon(p, {{17, 17}, {8.5f, 22.5f}, {17, 28}}) - 0.6f;
                   return std::min(shaft, head);
               },
               rgb(0xFFE066), box(7, 16, 32, 29));
        c.fill([](Vec p) { return sd_box(p, 8, 29, 32, 33.5f, 0.8f); }, rgb(0xF1F3F5), box(8, 29, 32, 34));
    });
    // The ruler's marks: every other one only when the icon is large.
    bool small = c.scale() < 0.8f;
    for (int i = 0; i < 7; ++i) {
        if (small && i % 2 == 1) continue;
        float x = 10.5f + 3.15f * float(i);
        float end = i % 2 == 0 ? 31.6f : 30.6f;
        float half = small ? 0.7f : 0.45f;
        c.fill([x, end, half](Vec p) { return sd_box(p, x - half, 29, x + half, end); }, rgb(0x0F6E66),
               box(x - 1, 29, x + 1, 32));
    }
}

// memory_hunter: the memory game, two matched cards turned up and two
// still face down, on pink.
void draw_memory_hunter(Canvas& c) {
    draw_tile(c, 0xFF8CC6, 0xC2185B);
    auto star = [](float cx, float cy, float r) {
        std::vector<Vec> points;
        for (int i = 0; i < 10; ++i) {
            float angle = float(i) * PI / 5;
            float radius = i % 2 == 0 ? r : r * 0.45f;
            points.push_back({cx + std::sin(angle) * radius, cy - std::cos(angle) * radius});
        }
        return points;
    };
    for (int i = 0; i < 4; ++i) {
        float x = i % 2 == 0 ? 8.5f : 20.5f, y = i < 2 ? 8.5f : 20.5f;
        bool up = i == 0 || i == 3;
        with_shadow(c, [&] {
            c.fill([x, y](Vec p) { return sd_box(p, x, y, x + 11, y + 11, 1.8f); },
                   up ? vertical(y, y + 11, WHITE, rgb(0xE9ECEF)) : vertical(y, y + 11, rgb(0x5C7CFA), rgb(0x3B5BDB)),
                   box(x, y, x + 11, y + 11));
        });
        if (up) {
            std::vector<Vec> points = star(x + 5.5f, y + 5.9f, 4.4f);
            c.fill([points](Vec p) { return sd_polygon(p, points) - 0.3f; }, rgb(0xFAB005), box(x, y, x + 11, y + 11));
        } else {
            c.fill([x, y](Vec p) {
                       return sd_polygon(p, {{x + 5.5f, y + 2.2f}, {x + 8.8f, y + 5.5f}, {x + 5.5f, y + 8.8f}, {x + 2.2f, y + 5.5f}});
                   },
                   rgb(0xBAC8FF), box(x, y, x + 11, y + 11));
        }
    }
}

struct IconDesign {
    const char* name;
    void (*draw)(Canvas&);
};

const IconDesign DESIGNS[] = {
    {"files.png", draw_files},
    {"terminal.png", draw_terminal},
    {"tasks.png", draw_tasks},
    {"calculator.png", draw_calculator},
    {"notepad.png", draw_notepad},
    {"system.png", draw_system},
    {"clock.png", draw_clock},
    {"converter.png", draw_converter},
    {"memory_hunter.png", draw_memory_hunter},
};

std::vector<uint8_t> render(const IconDesign& design, int size) {
    Canvas canvas(size, size, float(size) / 40.0f);
    design.draw(canvas);
    return canvas.rgba8();
}

// Puts the `size`-pixel drawing on the pixels that sampling the file down to
// `size` reads: (c * ICON_FILE_SIZE / size, r * ICON_FILE_SIZE / size).
void place(std::vector<uint8_t>& file, const std::vector<uint8_t>& small, int size) {
    for (int r = 0; r < size; ++r) {
        for (int col = 0; col < size; ++col) {
            size_t to = (size_t(r * ICON_FILE_SIZE / size) * ICON_FILE_SIZE + col * ICON_FILE_SIZE / size) * 4;
            for (int k = 0; k < 4; ++k) file[to + k] = small[(size_t(r) * size + col) * 4 + k];
        }
    }
}

}  // namespace

const char* icon_name(int index) { return DESIGNS[index].name; }

Picture make_icon(int index) {
    static_assert(ICON_FILE_SIZE % ICON_LARGE == 0 && ICON_FILE_SIZE % ICON_SMALL == 0);
    static_assert(sizeof(DESIGNS) / sizeof(DESIGNS[0]) == ICON_COUNT);
    const IconDesign& design = DESIGNS[index];
    Picture picture{ICON_FILE_SIZE, ICON_FILE_SIZE, render(design, ICON_FILE_SIZE)};
    place(picture.rgba, render(design, ICON_LARGE), ICON_LARGE);
    // Where both samplings read the same pixel, the small icon wins: one
    // pixel weighs more at 24 than at 40.
    place(picture.rgba, render(design, ICON_SMALL), ICON_SMALL);
    return picture;
}

}  // namespace assets
