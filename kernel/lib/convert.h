// Integer to text conversion (NUL-terminated, into the caller's buffer).
#pragma once

namespace lib {
void signed_itoa(int value, char* buffer, int base);
void unsigned_itoa(unsigned int value, char* buffer, int base);
void itoa_long_long(unsigned long long value, char* buffer, int base);
}  // namespace lib
