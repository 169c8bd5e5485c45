// A small text builder for user programs.
#include "runtime/text.h"

#include "runtime/syscalls.h"

namespace dided {

Text& Text::add(char c) {
    // One place stays reserved for the terminator, so at most 255 characters fit.
    if (used + 1 < CAPACITY) {
        buffer[used++] = c;
        buffer[used] = '\0';
    }
    return *this;
}

Text& Text::add(const char* text) {
    if (text == nullptr) return *this;
    while (*text != '\0') add(*text++);
    return *this;
}

uint32_t copy_text(char* out, uint32_t capacity, const char* text) {
    uint32_t used = 0;
    while (text[used] != '\0' && used + 1 < capacity) {
        out[used] = text[used];
        ++used;
    }
    out[used] = '\0';
    return used;
}

uint32_t format_decimal(char* out, uint64_t value, uint32_t width) {
    if (width > DECIMAL_DIGITS_MAX) width = DECIMAL_DIGITS_MAX;
    char digits[DECIMAL_DIGITS_MAX];
    uint32_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count < width) digits[count++] = '0';
    for (uint32_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    return count;
}

Text& Text::add_padded(uint64_t value, uint32_t width) {
    char digits[DECIMAL_DIGITS_MAX];
    const uint32_t count = format_decimal(digits, value, width);
    for (uint32_t i = 0; i < count; ++i) add(digits[i]);
    return *this;
}

Text& Text::add_unsigned(uint64_t value) { return add_padded(value, 1); }

Text& Text::add_time(uint32_t hour, uint32_t minute, uint32_t second) {
    return add_padded(hour, 2).add(':').add_padded(minute, 2).add(':').add_padded(second, 2);
}

Text& Text::add_date_time(const uint32_t date[6]) {
    add_padded(date[0], 4).add('-').add_padded(date[1], 2).add('-').add_padded(date[2], 2).add(' ');
    return add_time(date[3], date[4], date[5]);
}

Text& Text::add(long value) {
    if (value < 0) {
        add('-');
        // Negating as unsigned avoids signed overflow: -2147483648 becomes 2147483648.
        return add_unsigned(0u - static_cast<uint32_t>(value));
    }
    return add_unsigned(static_cast<uint32_t>(value));
}

Text& Text::add_hex(uint32_t value) {
    add("0x");
    bool leading = true;
    for (int shift = 28; shift >= 0; shift -= 4) {
        const uint32_t digit = (value >> shift) & 0xF;
        // Skips leading zeros but keeps the last digit: 416 gives 0x1A0, and 0 gives 0x0.
        if (digit == 0 && leading && shift != 0) continue;
        leading = false;
        add(static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10));
    }
    return *this;
}

void Text::clear() {
    used = 0;
    buffer[0] = '\0';
}

long Text::write(uint32_t descriptor) {
    const long result = dided::write(descriptor, buffer, used);
    // Cleared even when the call fails, so a caller cannot retry with the same text.
    clear();
    return result;
}

}  // namespace dided
