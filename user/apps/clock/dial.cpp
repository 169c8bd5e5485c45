// The dial's geometry in integers: a table of sines, rounded scaling, an
// integer square root, the picture of the face and Bresenham's line.
#include "apps/clock/dial.h"

namespace dial {

namespace {

// round(1024 * sin(6 degrees * k)) for k = 0 .. 59.
constexpr int16_t SINES[STEPS] = {
    0,    107,   213,   316,   416,   512,   602,   685,   761,   828,   887,   935,   974,   1002,  1018,
    1024, 1018,  1002,  974,   935,   887,   828,   761,   685,   602,   512,   416,   316,   213,   107,
    0,    -107,  -213,  -316,  -416,  -512,  -602,  -685,  -761,  -828,  -887,  -935,  -974,  -1002, -1018,
    -1024, -1018, -1002, -974, -935,  -887,  -828,  -761,  -685,  -602,  -512,  -416,  -316,  -213,  -107,
};

// length * factor / SINE_SCALE, rounded half away from zero.
int32_t scaled(int32_t length, int32_t factor) {
    // The product must fit in 32 bits, which limits the length to about two million at a factor of
    // 1024.
    const int32_t product = length * factor;
    const int32_t half = SINE_SCALE / 2;
    // Integer division truncates toward zero, so a negative product is rounded as its positive
    // counterpart. This makes opposite directions mirror each other: a product of 512 gives 1 and
    // -512 gives -1.
    return product >= 0 ? (product + half) / SINE_SCALE : -((-product + half) / SINE_SCALE);
}

int32_t absolute(int32_t value) { return value < 0 ? -value : value; }

// Fills a size x size square centred on `centre` in a side x side picture,
// cut at its edges.
void put_square(uint32_t* pixels, uint32_t side, Point centre, uint32_t size, uint32_t colour) {
    // An odd size is symmetric about the centre; an even one extends one pixel further left and
    // up, so size 2 covers offsets -1 and 0.
    const int32_t first_x = centre.x - static_cast<int32_t>(size / 2);
    const int32_t first_y = centre.y - static_cast<int32_t>(size / 2);
    for (int32_t y = first_y; y < first_y + static_cast<int32_t>(size); ++y) {
        for (int32_t x = first_x; x < first_x + static_cast<int32_t>(size); ++x) {
            if (x < 0 || y < 0 || x >= static_cast<int32_t>(side) || y >= static_cast<int32_t>(side)) continue;
            pixels[static_cast<uint32_t>(y) * side + static_cast<uint32_t>(x)] = colour;
        }
    }
}

}  // namespace

int32_t sine(uint32_t step) { return SINES[step % STEPS]; }

// A cosine is the sine a quarter turn later, 15 steps here. Reducing step first keeps the addition
// from overflowing.
int32_t cosine(uint32_t step) { return SINES[(step % STEPS + STEPS / 4) % STEPS]; }

// Step 0 points straight up and steps run clockwise; y is subtracted because rows grow downwards.
// A length of 100 at step 5 ends 50 to the right and 87 above the centre.
Point hand_end(Point centre, int32_t length, uint32_t step) {
    return Point{centre.x + scaled(length, sine(step)), centre.y - scaled(length, cosine(step))};
}

// The hour hand advances one step every 12 minutes: 15:30 gives 3 * 5 + 30 / 12 = 17.
uint32_t hour_step(uint32_t hour, uint32_t minute) { return (hour % 12) * 5 + (minute % 60) / 12; }

// Returns the root rounded down. For 24, bit 16 leaves value 8 and root 16; bits 4 and 1 do not
// fit and halve root to 8 and then 4. For 0, bit is shifted out entirely and the result is 0.
uint32_t square_root(uint32_t value) {
    // Bit by bit from the highest even power of two.
    uint32_t root = 0;
    uint32_t bit = 1u << 30;
    while (bit > value) bit >>= 2;
    while (bit != 0) {
        if (value >= root + bit) {
            value -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}

uint32_t disc_half_width(uint32_t radius, int32_t dy) {
    const uint32_t distance = static_cast<uint32_t>(absolute(dy));
    // Has to precede the unsigned subtraction, which would wrap. Note that 0 is also the answer at
    // distance == radius, where the centre pixel does belong to the disc.
    if (distance > radius) return 0;
    return square_root(radius * radius - distance * distance);
}

uint32_t face_side(uint32_t radius) { return 2 * radius + 1; }

// Writes every pixel of a square of face_side(radius) pixels per side, so the caller's buffer must
// hold side * side values. Pixels outside the disc become 0.
void render_face(uint32_t* pixels, uint32_t radius, uint32_t rim_width, uint32_t mark_radius,
                 const FaceColours& colours) {
    const uint32_t side = face_side(radius);
    const uint32_t inner = radius > rim_width ? radius - rim_width : 0;
    for (uint32_t row = 0; row < side; ++row) {
        const int32_t dy = static_cast<int32_t>(row) - static_cast<int32_t>(radius);
        const uint32_t outer_half = disc_half_width(radius, dy);
        const uint32_t inner_half = rim_width < radius ? disc_half_width(inner, dy) : 0;
        // A half width of 0 cannot tell a row outside the inner disc from its topmost row. Without
        // this test the rim rows would get a face-coloured pixel in the middle column.
        const bool in_face = rim_width < radius && static_cast<uint32_t>(absolute(dy)) <= inner;
        uint32_t* line = pixels + row * side;
        for (uint32_t column = 0; column < side; ++column) {
            const uint32_t distance = static_cast<uint32_t>(absolute(static_cast<int32_t>(column) -
                                                                     static_cast<int32_t>(radius)));
            uint32_t colour = 0;
            // The inner disc is tested first, since its pixels also satisfy the rim's condition.
            if (in_face && distance <= inner_half) {
                colour = colours.face;
            } else if (distance <= outer_half) {
                colour = colours.rim;
            }
            line[column] = colour;
        }
    }
    // Minute marks first, so that hour marks lie on top where they meet.
    for (uint32_t pass = 0; pass < 2; ++pass) {
        const bool hours = pass == 1;
        for (uint32_t step = 0; step < STEPS; ++step) {
            if ((step % 5 == 0) != hours) continue;
            put_square(pixels, side, hand_end(Point{static_cast<int32_t>(radius), static_cast<int32_t>(radius)},
                                              static_cast<int32_t>(mark_radius), step),
                       hours ? HOUR_MARK_SIZE : MINUTE_MARK_SIZE, hours ? colours.hour_mark : colours.minute_mark);
        }
    }
}

// Visits both ends, and a single point once when they coincide. From (0,0) to (3,1) the points are
// (0,0), (1,0), (2,1) and (3,1).
void line_points(Point from, Point to, void (*visit)(void* context, Point point), void* context) {
    const int32_t dx = absolute(to.x - from.x);
    // Kept negative so that one error term serves both axes: a step in x adds dy and lowers it, a
    // step in y adds dx and raises it.
    const int32_t dy = -absolute(to.y - from.y);
    const int32_t step_x = from.x < to.x ? 1 : -1;
    const int32_t step_y = from.y < to.y ? 1 : -1;
    int32_t error = dx + dy;
    Point point = from;
    for (;;) {
        visit(context, point);
        if (point == to) return;
        // Taken once, before either step, so both tests judge the same error; when both hold, the
        // move is diagonal.
        const int32_t twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            point.x += step_x;
        }
        if (twice <= dx) {
            error += dx;
            point.y += step_y;
        }
    }
}

}  // namespace dial
