// The kernel's formatted output: one small printf-like formatter whose only
// sink is the kernel log ring (nothing here touches the screen or a port).
#include "lib/kprint.h"

#include <stdarg.h>

#include "lib/convert.h"
#include "lib/kernel_log.h"
#include "lib/mem.h"

// Appends the low byte of c to the kernel log; returns c.
extern "C" int __kputchar(int c) {
    lib::kernel_log_write_char(static_cast<char>(c));
    return c;
}

namespace {

constexpr int KPRINTF_MAX_COUNT = 2147483647;

// Writes `length` bytes through __kputchar; false if a write reports -1.
// Bytes are passed unsigned so that 0xFF is never mistaken for that -1.
bool __kprint(const char* text, unsigned long length) {
    for (unsigned long i = 0; i < length; ++i) {
        if (__kputchar(static_cast<unsigned char>(text[i])) == -1) return false;
    }
    return true;
}

// Length of the run at `text` that stops before the next '%' or NUL (at least 1).
unsigned long literal_run(const char* text) {
    unsigned long length = 1;
    while (text[length] != '\0' && text[length] != '%') ++length;
    return length;
}

}  // namespace

// Formats into the kernel log. Directives: %c %s %d %u %x %b %e and %%; a '%'
// followed by anything else prints the rest of the format literally and ends.
// Returns the number of bytes written, or -1 when the count would pass
// 2147483647 (or a write fails). A null %s argument prints "(null)".
extern "C" int __kprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written = 0;
    char digits[64];

    while (*format != '\0') {
        const unsigned long budget = static_cast<unsigned long>(KPRINTF_MAX_COUNT - written);

        if (format[0] != '%' || format[1] == '%') {
            if (format[0] == '%') ++format;  // "%%": the second '%' starts the run
            const unsigned long length = literal_run(format);
            if (length > budget || !__kprint(format, length)) {
                va_end(args);
                return -1;
            }
            written += static_cast<int>(length);
            format += length;
            continue;
        }

        const char directive = format[1];
        const char* text = digits;
        unsigned long length = 0;
        switch (directive) {
        case 'c':
            digits[0] = static_cast<char>(va_arg(args, int));
            length = 1;
            break;
        case 's':
            text = va_arg(args, const char*);
            if (text == nullptr) text = "(null)";
            length = strlen(text);
            break;
        case 'd':
            lib::signed_itoa(va_arg(args, int), digits, 10);
            break;
        case 'u':
            lib::unsigned_itoa(va_arg(args, unsigned int), digits, 10);
            break;
        case 'x':
            lib::unsigned_itoa(va_arg(args, unsigned int), digits, 16);
            break;
        case 'b':
            lib::unsigned_itoa(va_arg(args, unsigned int), digits, 2);
            break;
        case 'e':
            lib::itoa_long_long(va_arg(args, unsigned long long), digits, 16);
            break;
        default: {
            // Not a directive (a trailing '%' included): the rest goes out as is.
            length = strlen(format);
            const bool ok = length <= budget && __kprint(format, length);
            va_end(args);
            return ok ? written + static_cast<int>(length) : -1;
        }
        }
        if (directive != 'c' && directive != 's') length = strlen(digits);

        // The output must fit the budget; 'c' and the numbers need at least
        // one byte of it even before their length is compared.
        if ((directive != 's' && budget == 0) || length > budget || !__kprint(text, length)) {
            va_end(args);
            return -1;
        }
        written += static_cast<int>(length);
        format += 2;
    }
    va_end(args);
    return written;
}
