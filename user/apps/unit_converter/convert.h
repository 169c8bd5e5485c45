// The unit converter's tables and arithmetic, apart from drawing. Every
// unit is an exact rational multiple of its category's base unit, with an
// additive offset for the temperature scales:
//     base = (value + offset) * numerator / denominator
// (length in metres, mass in grams, temperature in kelvin, data in bits;
// e.g. inch = 127/5000 m = 0.0254 m, pound = 0.45359237 kg, Fahrenheit =
// (F + 459.67) * 5/9 K). A conversion multiplies by one combined fraction
// with a 128-bit intermediate and rounds once, half away from zero, to
// RESULT_DECIMALS decimals.
#pragma once

#include <stdint.h>

namespace converter {

// Decimals of a result (the fixed-point scale of decimal.h).
constexpr uint32_t RESULT_DECIMALS = 6;

struct Unit {
    const char* name;
    uint64_t numerator;
    uint64_t denominator;
    int64_t offset;  // raw decimal value in this unit, added before scaling
};

struct Category {
    const char* name;
    const Unit* units;
    uint32_t count;
    bool absolute;  // values below the base's zero do not exist (0 K)
};

constexpr uint32_t CATEGORY_COUNT = 4;
// The categories in order: length (mm, cm, m, km, inch, foot, mile), mass
// (g, kg, ton, ounce, pound), temperature (Celsius, Fahrenheit, Kelvin),
// data sizes (bit, byte, KB, MB, GB, KiB, MiB, GiB). An index of
// CATEGORY_COUNT or more gives the last one.
const Category& category(uint32_t index);
// The most units in one category.
constexpr uint32_t MAX_UNITS = 8;

enum class Error : uint32_t {
    none,
    invalid_number,       // the typed value is not a decimal number
    overflow,             // the value or the result is out of range
    below_absolute_zero,  // a temperature below 0 K
};

struct Conversion {
    Error error;
    int64_t value;  // raw decimal result in the target unit
    bool exact;     // no rounding was needed
};

// Reads a typed value: optional spaces, an optional '-' or '+', a decimal
// literal (digits with at most one '.'; ',' is taken as the decimal point
// too), optional spaces, nothing else. Digits beyond the sixth decimal
// round it. invalid_number or overflow on failure, value untouched.
Error parse_value(const char* text, int64_t& value);

// Converts the raw decimal `value` from unit `from` to unit `to` of
// `group` (indices past the end give invalid_number).
Conversion convert(const Category& group, uint32_t from, uint32_t to, int64_t value);

// Everything the result line shows for the typed text: "12 inch = 30.48
// cm", or the error message: "Gecersiz sayi", "Tasma hatasi", "Mutlak
// sifirin altinda". Writes at most capacity - 1 characters and a NUL;
// returns the conversion (its error tells which of the two was written).
Conversion describe(const Category& group, uint32_t from, uint32_t to, const char* text, char* out,
                    uint32_t capacity);

const char* error_message(Error error);

}  // namespace converter
