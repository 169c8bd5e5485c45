// The fair copy of the composition benchmarks: a word-by-word loop compiled
// with the kernel's own flags (general registers only, freestanding, no call
// into the C library), see tests/bench/CMakeLists.txt.
#pragma once

#include <stdint.h>

// Copies `words` 32-bit words from `from` to `to`, one at a time, in order.
extern "C" void bench_plain_copy(uint32_t* to, const uint32_t* from, uint32_t words);
