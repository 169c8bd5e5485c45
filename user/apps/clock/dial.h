// The analogue dial's integer geometry: a sine table of the 60 minute
// steps, the end points of the hands, the hour hand's step, the rows of a
// filled disc, the picture of the face with its marks and the points of a
// straight line (Bresenham). Plain logic without any call, so it also runs
// on the host.
//
// Screen coordinates: x grows to the right, y downwards; step 0 points up
// and steps go clockwise, 6 degrees each.
#pragma once

#include <stdint.h>

namespace dial {

constexpr uint32_t STEPS = 60;
// sine() is scaled by this.
constexpr int32_t SINE_SCALE = 1024;

struct Point {
    int32_t x, y;
    bool operator==(const Point&) const = default;
};

// SINE_SCALE * sin(6 degrees * step), rounded; the step is taken modulo 60.
int32_t sine(uint32_t step);
// SINE_SCALE * cos(6 degrees * step).
int32_t cosine(uint32_t step);

// The point `length` pixels from `centre` in the direction of `step`.
Point hand_end(Point centre, int32_t length, uint32_t step);
// The step of the hour hand: five per hour on a 12-hour dial plus one per
// twelve minutes.
uint32_t hour_step(uint32_t hour, uint32_t minute);

// Largest r with r * r <= value.
uint32_t square_root(uint32_t value);
// Half the width of the row `dy` pixels from the centre of a disc of
// `radius`: square_root(radius^2 - dy^2), 0 outside the disc.
uint32_t disc_half_width(uint32_t radius, int32_t dy);

// Colours of the dial's picture (0xAARRGGBB).
struct FaceColours {
    uint32_t rim;
    uint32_t face;
    uint32_t hour_mark;
    uint32_t minute_mark;
};
constexpr uint32_t HOUR_MARK_SIZE = 5;
constexpr uint32_t MINUTE_MARK_SIZE = 2;

// Side of the square picture of a dial of `radius`: 2 * radius + 1.
uint32_t face_side(uint32_t radius);
// Paints the dial without its hands into `pixels` (face_side(radius)
// squared, row-major, centre in the middle): 0 (transparent) outside the
// disc, `rim` in its outer `rim_width` pixels, `face` inside, and a mark
// centred `mark_radius` from the centre at each of the 60 steps, hour
// marks (every fifth step) HOUR_MARK_SIZE square and the others
// MINUTE_MARK_SIZE square. Marks are cut at the picture's edges.
void render_face(uint32_t* pixels, uint32_t radius, uint32_t rim_width, uint32_t mark_radius,
                 const FaceColours& colours);

// Calls visit(context, p) for every point of the straight line from `from`
// to `to`, both ends included, in order, one point per step of the longer
// axis.
void line_points(Point from, Point to, void (*visit)(void* context, Point point), void* context);

}  // namespace dial
