// Integer to text conversion for the formatter and the rest of the kernel.
// Digits above 9 are upper-case letters; bases 2 to 36 work.
#include "lib/convert.h"

namespace {

// Writes the digits of `value` in `base` and a NUL into `buffer`, prefixed by
// '-' when `negative`. Unsigned is a 32- or 64-bit type (64-bit division comes
// from libgcc in the kernel).
template <typename Unsigned>
void write_digits(Unsigned value, bool negative, char* buffer, int base) {
    const Unsigned divisor = static_cast<Unsigned>(base);
    unsigned long length = 0;
    do {
        const int remainder = static_cast<int>(value % divisor);
        buffer[length++] = static_cast<char>(remainder < 10 ? '0' + remainder : 'A' + (remainder - 10));
        value /= divisor;
    } while (value != 0);
    if (negative) buffer[length++] = '-';

    for (unsigned long i = 0, j = length - 1; i < j; ++i, --j) {
        const char c = buffer[i];
        buffer[i] = buffer[j];
        buffer[j] = c;
    }
    buffer[length] = '\0';
}

}  // namespace

namespace lib {

// Signed text of `value`; the most negative value gives "-2147483648" in base 10.
void signed_itoa(int value, char* buffer, int base) {
    const bool negative = value < 0;
    // Magnitude in unsigned arithmetic, so that the most negative value works.
    const unsigned int magnitude = negative ? 0u - static_cast<unsigned int>(value)
                                            : static_cast<unsigned int>(value);
    write_digits(magnitude, negative, buffer, base);
}

// Unsigned text of a 32-bit value.
void unsigned_itoa(unsigned int value, char* buffer, int base) {
    write_digits(value, false, buffer, base);
}

// Unsigned text of a 64-bit value.
void itoa_long_long(unsigned long long value, char* buffer, int base) {
    write_digits(value, false, buffer, base);
}

}  // namespace lib
