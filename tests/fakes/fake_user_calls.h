// Host stand-in for the ring-3 call routine dided::syscall: it records every
// call in order and models the drawing calls over a small RAM canvas with
// the kernel's clip stack, so tests of user-side drawing code can check both
// the calls made and the pixels they would cover.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace fake_user_calls {

constexpr uint32_t CANVAS_WIDTH = 256;
constexpr uint32_t CANVAS_HEIGHT = 192;
// Pixels no call has drawn.
constexpr uint32_t UNTOUCHED = 0x00ABCDEF;

struct Clip {
    uint32_t left, top, right, bottom;  // right and bottom exclusive
};

struct Call {
    uint32_t number;
    uint32_t a, b, c, d, e;
    std::string text;  // call 12: the bytes passed
    Clip clip;         // the clip in force when the call was made
};

// Forgets the calls, fills the canvas with UNTOUCHED and resets the clip stack.
void reset();
const std::vector<Call>& calls();
// Only the calls of one number, in order.
std::vector<Call> calls_of(uint32_t number);
// Canvas pixel; UNTOUCHED outside the canvas too.
uint32_t pixel(uint32_t x, uint32_t y);
// Number of clips pushed and not popped.
uint32_t clip_depth();

}  // namespace fake_user_calls
