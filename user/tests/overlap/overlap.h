// What the overlap test programs draw and where, shared by the first program
// (the desktop's place, drawing the background layer), /tests/ovlower and
// /tests/ovupper; tests/system/test_overlap.py probes the same pixels.
#pragma once

#include <stdint.h>

namespace overlap_test {

// The background layer, cleared by the first program.
constexpr uint32_t BACKGROUND = 0xFF203040;

// The lower window, created first and filled with LOWER_COLOUR again and
// again by /tests/ovlower.
constexpr uint32_t LOWER_COLOUR = 0xFFC03030;
constexpr uint32_t LOWER_X = 200, LOWER_Y = 200, LOWER_W = 300, LOWER_H = 200;

// The upper window, created later (so in front), overlapping the lower one's
// bottom right corner. It is drawn OLD_COLOUR first, then inside one long
// frame UPPER_COLOUR with two transparent holes: one where no window lies
// below (the background shows), one over the lower window (it shows).
constexpr uint32_t OLD_COLOUR = 0xFF808080;
constexpr uint32_t UPPER_COLOUR = 0xFF3030C0;
constexpr uint32_t UPPER_X = 350, UPPER_Y = 300, UPPER_W = 300, UPPER_H = 200;
constexpr uint32_t HOLE_X = 550, HOLE_Y = 420, HOLE_W = 60, HOLE_H = 50;
constexpr uint32_t LOWER_HOLE_X = 400, LOWER_HOLE_Y = 320, LOWER_HOLE_W = 40, LOWER_HOLE_H = 40;

// Where the first program puts the pointer (on the bare background).
constexpr uint32_t POINTER_X = 100, POINTER_Y = 600;

// How long each of the upper window's frames stays open, in timer ticks of
// spinning in ring 3 (the ring-3 speed is measured with call 3 before the
// frames): well inside the 10 ticks after which the kernel abandons a frame.
constexpr uint32_t FRAME_TICKS = 4;
// How many frames it opens one after the other (odd: the last one draws
// UPPER_COLOUR, like every even one; the odd ones draw OLD_COLOUR).
constexpr uint32_t FRAME_ROUNDS = 15;

// The process names the first program spawns the window programs under.
constexpr const char* LOWER_NAME = "ovlower";
constexpr const char* UPPER_NAME = "ovupper";

}  // namespace overlap_test
