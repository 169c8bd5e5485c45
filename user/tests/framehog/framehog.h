// What the frame-hog test programs share: the roles of the disk program, the
// ticker window and its two colours, and the names the programs report
// through. tests/system/test_frame_bound.py probes the same pixels.
#pragma once

#include <stdint.h>

namespace framehog_test {

// The disk program and the names it is spawned under (its role).
constexpr const char* PROGRAM = "/tests/framehog";
constexpr const char* TERMINAL = "terminal";
constexpr const char* TICKER = "ticker";
constexpr const char* SPINNER = "spinner";
constexpr const char* FRAMER = "framer";

// The spinner's main thread is named so once its frame is open.
constexpr const char* SPINNING = "spinning";

// The framer opens frames back to back, each held this many ticks (inside
// the kernel's bound, so none is abandoned).
constexpr uint32_t FRAMER_HOLD_TICKS = 5;

// The ticker's window, repainted in alternating colours every
// TICKER_PERIOD ticks; its thread name is "n <repaints>".
constexpr uint32_t TICKER_X = 300, TICKER_Y = 200, TICKER_W = 200, TICKER_H = 100;
constexpr uint32_t TICKER_COLOURS[2] = {0xFF2060C0, 0xFFC06020};
constexpr uint32_t TICKER_PERIOD = 25;

// How long the first program lets the spinner hold its processor before it
// asks for Control+C: 10 s of the 100 Hz tick.
constexpr uint32_t SPIN_TICKS = 1000;

}  // namespace framehog_test
