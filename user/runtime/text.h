// A small text builder for user programs: appends strings and numbers into
// a fixed buffer on the caller's stack and writes it to a stream.
#pragma once

#include <stdint.h>

#include "abi/syscalls.h"

namespace dided {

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
    Text& add_unsigned(uint32_t value);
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
