// Timing helpers of the benchmark program: the time-stamp counter, medians
// of repeated measurements, a word-by-word copy (the "plain copy" every
// drawing figure is compared with) and the result lines it sends to the
// serial port for tests/system/bench.py.
//
// Result lines (call 56), one per figure:
//   "[bench] m NAME CYCLES"      a measurement, in time-stamp-counter cycles
//   "[bench] i NAME VALUE"       a plain number (counts, calibration)
//   "[bench] key INDEX TSC CHAR" one received key press
//   "[bench] hata TEXT"          a step that could not be measured
#pragma once

#include <stdint.h>

namespace bench {

// The processor's time-stamp counter.
inline uint64_t tsc() {
    uint32_t low, high;
    asm volatile("rdtsc" : "=a"(low), "=d"(high));
    return (static_cast<uint64_t>(high) << 32) | low;
}

// The median of `count` (1..64) values; sorts `values` in place.
uint64_t median(uint64_t* values, uint32_t count);

// Copies `words` 32-bit words, one load and one store each.
void copy_words(uint32_t* destination, const uint32_t* source, uint32_t words);

// Sends one result line.
void report(const char* kind, const char* name, uint64_t value);
// Sends "[bench] key INDEX TSC CHAR".
void report_key(uint32_t index, uint64_t stamp, uint32_t character);
// Sends "[bench] hata TEXT".
void report_error(const char* text);
// Sends "[bench] TEXT".
void report_text(const char* text);

}  // namespace bench
