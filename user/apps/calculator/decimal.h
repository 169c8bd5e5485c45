// Signed decimal fixed-point numbers shared by the calculator and the unit
// converter: a value is a signed 64-bit count of millionths (scale 10^6),
// so 1.5 is held as 1500000. The range is symmetric, at most
// +-9223372036854.775807; INT64_MIN is never produced. Products and
// quotients go through a 128-bit intermediate and are rounded half away
// from zero to the last (sixth) decimal.
//
// No floating point, no state: everything works on the caller's values.
#pragma once

#include <stdint.h>

namespace decimal {

constexpr int64_t SCALE = 1000000;
constexpr uint32_t FRACTION_DIGITS = 6;
constexpr int64_t MAX_RAW = 0x7FFFFFFFFFFFFFFFLL;  // largest magnitude
// Longest text of format(): "-9223372036854.775807" and its NUL.
constexpr uint32_t TEXT_CAPACITY = 24;

enum class Status : uint32_t {
    ok,
    overflow,          // the result lies outside the range
    division_by_zero,  // a divisor of 0
    malformed,         // parse: not a number
};

// The raw value of the whole number `units` (units * 10^6); the caller
// keeps |units| <= 9223372036854.
constexpr int64_t from_integer(int64_t units) { return units * SCALE; }

// out = a + b, a - b; overflow leaves out unchanged.
Status add(int64_t a, int64_t b, int64_t& out);
Status subtract(int64_t a, int64_t b, int64_t& out);
// out = a * b and a / b, rounded half away from zero; division by 0 and
// overflow leave out unchanged.
Status multiply(int64_t a, int64_t b, int64_t& out);
Status divide(int64_t a, int64_t b, int64_t& out);
// out = value * numerator / denominator exactly rounded half away from
// zero (value is any raw number, the factors are plain integers); *exact
// (when not null) tells whether no rounding was needed. A denominator of 0
// is a division by zero.
Status scale(int64_t value, uint64_t numerator, uint64_t denominator, int64_t& out, bool* exact = nullptr);

// Reads an unsigned literal at the start of text[0..length): digits, at
// most one '.', then digits, with at least one digit in all ("5", "5.",
// ".5", "12.25"). Digits beyond the sixth decimal round the value half up.
// `used` receives the characters taken. malformed when no digit starts the
// text, overflow when the value is out of range (all its digits are still
// consumed).
Status parse_literal(const char* text, uint32_t length, uint32_t& used, int64_t& out);

// Writes `value` in decimal without trailing zeros ("84", "-0.5",
// "0.333333") and a NUL into buffer; returns the length, or 0 with an empty
// buffer when capacity is below TEXT_CAPACITY.
uint32_t format(int64_t value, char* buffer, uint32_t capacity);

}  // namespace decimal
