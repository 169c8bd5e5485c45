// Decimal fixed-point arithmetic over a small unsigned 128-bit helper:
// magnitudes are worked on unsigned, the sign is put back at the end.
#include "decimal.h"

#include "runtime/text.h"

namespace decimal {

namespace {

// A product of two 64-bit magnitudes needs up to 128 bits, so it is held as high * 2^64 + low
// until divide_wide brings it back down.
struct U128 {
    uint64_t high;
    uint64_t low;
};

// Schoolbook multiplication on 32-bit halves: each of the four partial products fits in 64 bits,
// and they are added at weights 2^0, 2^32 (twice) and 2^64. For a = b = 2^32 only high_high is
// non-zero, giving high = 1 and low = 0.
U128 multiply_wide(uint64_t a, uint64_t b) {
    const uint64_t a_low = a & 0xFFFFFFFFu;
    const uint64_t a_high = a >> 32;
    const uint64_t b_low = b & 0xFFFFFFFFu;
    const uint64_t b_high = b >> 32;
    const uint64_t low_low = a_low * b_low;
    const uint64_t low_high = a_low * b_high;
    const uint64_t high_low = a_high * b_low;
    const uint64_t high_high = a_high * b_high;
    // The middle column: its carries move into the high word.
    const uint64_t middle = (low_low >> 32) + (low_high & 0xFFFFFFFFu) + (high_low & 0xFFFFFFFFu);
    U128 result;
    result.low = (middle << 32) | (low_low & 0xFFFFFFFFu);
    result.high = high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32);
    return result;
}

// Unsigned addition wraps, so a low word smaller than before means that a carry has to go into the
// high word.
U128 add_wide(U128 a, uint64_t b) {
    U128 result = {a.high, a.low + b};
    if (result.low < a.low) ++result.high;
    return result;
}

// quotient = dividend / divisor, remainder = dividend % divisor (divisor
// not 0), by shifting one bit at a time.
U128 divide_wide(U128 dividend, uint64_t divisor, uint64_t& remainder) {
    U128 quotient = {0, 0};
    uint64_t rest = 0;
    for (int bit = 127; bit >= 0; --bit) {
        const uint64_t word = bit >= 64 ? dividend.high : dividend.low;
        // bit & 63 gives the position inside the chosen word: bits 127 and 63 both become 63, one
        // in high and one in low.
        const uint64_t next = (word >> (bit & 63)) & 1;
        // The top bit is saved before the shift drops it; divisors above 2^63 can leave a rest
        // that large.
        const bool carry = (rest >> 63) != 0;
        rest = (rest << 1) | next;
        // With a carry the true rest is 2^64 + rest, always above the divisor;
        // the wrapping subtraction still yields the right remainder.
        if (carry || rest >= divisor) {
            rest -= divisor;
            if (bit >= 64) {
                quotient.high |= uint64_t{1} << (bit - 64);
            } else {
                quotient.low |= uint64_t{1} << bit;
            }
        }
    }
    remainder = rest;
    return quotient;
}

// Negating after the cast to unsigned keeps INT64_MIN defined: its magnitude is 2^63, which
// int64_t cannot hold.
uint64_t magnitude(int64_t value) {
    return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// The signed value of a magnitude, when it lies in the symmetric range.
Status with_sign(uint64_t value, bool negative, int64_t& out) {
    // The check comes before the casts, so the value fits int64_t and its negation cannot
    // overflow. A magnitude of 2^63 is refused even for a negative result, which keeps INT64_MIN
    // out.
    if (value > static_cast<uint64_t>(MAX_RAW)) return Status::overflow;
    out = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    return Status::ok;
}

// m * numerator / denominator for magnitudes, rounded half up.
Status scale_magnitude(uint64_t m, uint64_t numerator, uint64_t denominator, bool negative, int64_t& out,
                       bool* exact) {
    if (denominator == 0) return Status::division_by_zero;
    uint64_t remainder = 0;
    U128 quotient = divide_wide(multiply_wide(m, numerator), denominator, remainder);
    // Same test as 2 * remainder >= denominator, but without the doubling that could overflow. For
    // 7 / 2 the remainder is 1 and 1 >= 2 - 1, so 3 becomes 4.
    if (remainder >= denominator - remainder) quotient = add_wide(quotient, 1);
    if (quotient.high != 0) return Status::overflow;
    const Status status = with_sign(quotient.low, negative, out);
    if (status == Status::ok && exact != nullptr) *exact = remainder == 0;
    return status;
}

}  // namespace

Status add(int64_t a, int64_t b, int64_t& out) {
    int64_t sum = 0;
    // The builtin catches sums outside int64_t; the second test catches INT64_MIN, which fits the
    // type but lies outside the symmetric range.
    if (__builtin_add_overflow(a, b, &sum) || sum < -MAX_RAW) return Status::overflow;
    out = sum;
    return Status::ok;
}

Status subtract(int64_t a, int64_t b, int64_t& out) {
    int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference) || difference < -MAX_RAW) return Status::overflow;
    out = difference;
    return Status::ok;
}

// Both raw values carry a factor of 10^6, so the product is divided by SCALE once. 1.5 * 2.5 is
// 1500000 * 2500000 / 1000000 = 3750000, which is 3.75.
Status multiply(int64_t a, int64_t b, int64_t& out) {
    return scale_magnitude(magnitude(a), magnitude(b), static_cast<uint64_t>(SCALE), (a < 0) != (b < 0), out,
                           nullptr);
}

// The factors of 10^6 would cancel out, so the dividend is multiplied by SCALE first. 1 / 3 is
// 1000000 * 1000000 / 3000000 = 333333, which is 0.333333.
Status divide(int64_t a, int64_t b, int64_t& out) {
    if (b == 0) return Status::division_by_zero;
    return scale_magnitude(magnitude(a), static_cast<uint64_t>(SCALE), magnitude(b), (a < 0) != (b < 0), out,
                           nullptr);
}

// Only value is a raw number; the plain factors leave its scale of 10^6 untouched, so no SCALE
// correction appears here.
Status scale(int64_t value, uint64_t numerator, uint64_t denominator, int64_t& out, bool* exact) {
    return scale_magnitude(magnitude(value), numerator, denominator, value < 0, out, exact);
}

Status parse_literal(const char* text, uint32_t length, uint32_t& used, int64_t& out) {
    uint32_t i = 0;
    uint64_t whole = 0;
    uint64_t fraction = 0;
    uint32_t fraction_digits = 0;
    bool round_up = false;
    bool digits = false;
    bool too_big = false;
    constexpr uint64_t MAX_WHOLE = static_cast<uint64_t>(MAX_RAW / SCALE);

    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
        // Clamping to MAX_WHOLE + 1 keeps the next multiplication by 10 far below 2^64, while the
        // loop still finds the end of the number.
        if (whole > MAX_WHOLE) {
            too_big = true;
            whole = MAX_WHOLE + 1;  // keeps consuming without wrapping
        }
    }
    if (i < length && text[i] == '.') {
        ++i;
        for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
            digits = true;
            if (fraction_digits < FRACTION_DIGITS) {
                fraction = fraction * 10 + static_cast<uint64_t>(text[i] - '0');
                ++fraction_digits;
            } else if (fraction_digits == FRACTION_DIGITS) {
                // The seventh decimal alone decides the rounding. The counter then moves to 7, so
                // later digits are consumed without effect: "1.2345675" gives fraction 234567 and
                // rounds up to 1.234568.
                round_up = text[i] >= '5';
                ++fraction_digits;
            }
        }
    }
    // A lone "." ends here as well: i has moved past it, but used is reported as 0.
    if (!digits) {
        used = 0;
        return Status::malformed;
    }
    // Set before the overflow returns, so the caller can continue after a number that is out of
    // range.
    used = i;
    if (too_big) return Status::overflow;
    // Short fractions are padded to millionths: ".5" has fraction 5 and one digit, and five more
    // multiplications make it 500000.
    for (uint32_t d = fraction_digits; d < FRACTION_DIGITS; ++d) fraction *= 10;
    // A rounding carry may run into the whole part: "0.9999999" gives 999999 + 1 = 1000000, which
    // is 1. Since whole is at most MAX_WHOLE, the sum fits uint64_t and the range check below sees
    // its true value.
    uint64_t raw = whole * static_cast<uint64_t>(SCALE) + fraction + (round_up ? 1 : 0);
    if (raw > static_cast<uint64_t>(MAX_RAW)) return Status::overflow;
    out = static_cast<int64_t>(raw);
    return Status::ok;
}

uint32_t format(int64_t value, char* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity < TEXT_CAPACITY) {
        if (buffer != nullptr && capacity > 0) buffer[0] = 0;
        return 0;
    }
    const uint64_t m = magnitude(value);
    uint64_t whole = m / static_cast<uint64_t>(SCALE);
    uint32_t fraction = static_cast<uint32_t>(m % static_cast<uint64_t>(SCALE));

    uint32_t length = 0;
    // The sign is written separately because the whole part may be 0, as in "-0.5".
    if (value < 0) buffer[length++] = '-';
    length += dided::format_decimal(buffer + length, whole);
    if (fraction != 0) {
        uint32_t shown = FRACTION_DIGITS;
        // Ends because fraction is not 0. shown drops along with each removed zero and keeps the
        // leading ones: 0.05 has fraction 50000, which becomes 5 with shown 2, written as "05".
        while (fraction % 10 == 0) {
            fraction /= 10;
            --shown;
        }
        buffer[length++] = '.';
        length += dided::format_decimal(buffer + length, fraction, shown);
    }
    buffer[length] = 0;
    return length;
}

}  // namespace decimal
