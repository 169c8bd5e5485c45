// What the graphics test programs draw and where, shared by the first
// program (the desktop's place, process 1) and the window program it spawns;
// tests/system/test_graphics.py probes the same pixels on the screenshot.
#pragma once

#include <stdint.h>

namespace graphics_test {

// The background layer, cleared by the first program.
constexpr uint32_t BACKGROUND = 0xFF204060;
// An opaque rectangle on the background.
constexpr uint32_t MARK = 0xFFC08000;
constexpr uint32_t MARK_X = 100, MARK_Y = 100, MARK_W = 50, MARK_H = 40;
// A 4 x 4 image of this half-transparent white blended over the background.
constexpr uint32_t BLEND_SOURCE = 0x80FFFFFF;
constexpr uint32_t BLEND_X = 200, BLEND_Y = 100;

// The window: created at CREATE_X, CREATE_Y, drawn, then moved inside a
// frame to X, Y. A transparent hole shows the background through it.
constexpr uint32_t WINDOW_COLOUR = 0xFF30C030;
constexpr uint32_t WINDOW_CREATE_X = 100, WINDOW_CREATE_Y = 300;
constexpr uint32_t WINDOW_X = 400, WINDOW_Y = 300, WINDOW_W = 200, WINDOW_H = 100;
constexpr uint32_t HOLE_X = 420, HOLE_Y = 320, HOLE_W = 40, HOLE_H = 30;

// Where the first program leaves the pointer (over the window's right part).
constexpr uint32_t POINTER_X = 560, POINTER_Y = 340;

// Addresses that fail the user-pointer rule: kernel memory, and a range that
// starts below user space and ends inside it.
constexpr uint32_t KERNEL_ADDRESS = 0x00100000;
constexpr uint32_t STRADDLING_ADDRESS = 0x3FFFFFF8;
// The program's own code: readable, never writable from ring 3.
constexpr uint32_t CODE_ADDRESS = 0x40000000;

}  // namespace graphics_test
