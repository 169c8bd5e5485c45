// A small text builder for user programs: appends strings and numbers into
// a fixed buffer on the caller's stack and writes it to a stream. Also the
// one decimal conversion and the one date and time format user code shares.
#pragma once

#include <stdint.h>

#include "abi/syscalls.h"

namespace dided {

// The most digits format_decimal writes (2^64 - 1 has 20).
constexpr uint32_t DECIMAL_DIGITS_MAX = 20;

// Writes the decimal digits of `value` into `out`, most significant first,
// with leading zeros up to `width` digits (width is limited to 20); no NUL.
// Returns the count written (1 to 20); `out` needs room for that many.
uint32_t format_decimal(char* out, uint64_t value, uint32_t width = 1);

// Copies `text` into `out` of `capacity` bytes (at least 1), cut to
// capacity - 1 characters, and ends it with a NUL. Returns the length copied.
uint32_t copy_text(char* out, uint32_t capacity, const char* text);

class Text {
public:
    static constexpr uint32_t CAPACITY = 256;

    // Appends; whatever does not fit in CAPACITY - 1 characters is dropped.
    Text& add(const char* text);
    Text& add(char c);
    // Signed decimal.
    Text& add(long value);
    Text& add(int value) { return add(static_cast<long>(value)); }
    // Unsigned decimal.
    Text& add_unsigned(uint64_t value);
    // Unsigned decimal with leading zeros up to `width` digits ("07").
    Text& add_padded(uint64_t value, uint32_t width);
    // "HH:MM:SS", each field two digits.
    Text& add_time(uint32_t hour, uint32_t minute, uint32_t second);
    // "YYYY-MM-DD HH:MM:SS" of the six words of the clock call (year,
    // month, day, hour, minute, second).
    Text& add_date_time(const uint32_t date[6]);
    // "0x" and upper-case hexadecimal digits.
    Text& add_hex(uint32_t value);

    const char* data() const { return buffer; }
    uint32_t length() const { return used; }
    void clear();
    // Writes the text to `descriptor` (call 1) and clears it; the call's result.
    long write(uint32_t descriptor = abi::STDOUT);

private:
    char buffer[CAPACITY] = {};
    uint32_t used = 0;
};

}  // namespace dided
