// What the benchmark program (main.cpp) and its window helper (window.cpp)
// share: the files of the benchmark disk and where the helper windows lie.
#pragma once

#include <stdint.h>

namespace bench {

// The benchmark disk (build/benchtest.img; see user/tests/bench.cmake).
constexpr char DATA_PATH[] = "/bench/veri.bin";
constexpr uint32_t DATA_BYTES = 8192;
// A 1 MiB file of the same pattern, for the read rate.
constexpr char BIG_PATH[] = "/bench/buyuk.bin";
constexpr uint32_t BIG_BYTES = 1024 * 1024;
constexpr char WINDOW_PATH[] = "/bench/pencere";

// The window helpers are spawned with the name WINDOW_NAME followed by their
// index, 0 to 6; a helper renames its main thread READY_NAME once its window
// is drawn.
constexpr char WINDOW_NAME[] = "bench pencere ";
constexpr char READY_NAME[] = "hazir";
constexpr uint32_t MAX_WINDOWS = 7;

// Helper window `index`: 400 x 300, opaque, cascading from (40, 30).
constexpr uint32_t WINDOW_WIDTH = 400;
constexpr uint32_t WINDOW_HEIGHT = 300;
constexpr uint32_t window_x(uint32_t index) { return 40 + 80 * index; }
constexpr uint32_t window_y(uint32_t index) { return 30 + 50 * index; }
constexpr uint32_t window_colour(uint32_t index) { return 0xFF204060u + index * 0x00101010u; }

// Byte `i` of the data file: DATA_PATTERN over and over.
constexpr char DATA_PATTERN[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/";
constexpr uint8_t data_byte(uint32_t i) { return static_cast<uint8_t>(DATA_PATTERN[i % 64]); }

}  // namespace bench
