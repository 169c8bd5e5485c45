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

Text& Text::add_unsigned(uint32_t value) {
    char digits[10];
    uint32_t count = 0;
    // Digits come out lowest first and are added in reverse; the body runs once even for 0, which
    // gives "0".
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) add(digits[--count]);
    return *this;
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
