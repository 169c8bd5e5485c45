// The C memory and string functions that the compiler and the kernel expect.
// They are written as plain byte loops; the loops must stay loops, not be
// turned by the optimiser into calls to these very functions.
#include "core/mem.h"

#define DIDED_PLAIN_LOOP __attribute__((optimize("no-tree-loop-distribute-patterns")))

extern "C" {

// Copies n bytes forward, one at a time; returns dst. The areas must not overlap.
DIDED_PLAIN_LOOP void* memcpy(void* dst, const void* src, __SIZE_TYPE__ n) {
    unsigned char* d = static_cast<unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    for (__SIZE_TYPE__ i = 0; i < n; ++i) d[i] = s[i];
    return dst;
}

// Copies n bytes between areas that may overlap in either direction; returns dst.
DIDED_PLAIN_LOOP void* memmove(void* dst, const void* src, __SIZE_TYPE__ n) {
    unsigned char* d = static_cast<unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    if (d < s) {
        for (__SIZE_TYPE__ i = 0; i < n; ++i) d[i] = s[i];
    } else {
        for (__SIZE_TYPE__ i = n; i > 0; --i) d[i - 1] = s[i - 1];
    }
    return dst;
}

// Stores the low byte of value into n bytes; returns dst.
DIDED_PLAIN_LOOP void* memset(void* dst, int value, __SIZE_TYPE__ n) {
    unsigned char* d = static_cast<unsigned char*>(dst);
    for (__SIZE_TYPE__ i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(value);
    return dst;
}

// Number of bytes before the first NUL.
DIDED_PLAIN_LOOP __SIZE_TYPE__ strlen(const char* text) {
    __SIZE_TYPE__ length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

// True when both NUL-terminated strings hold the same bytes and length.
bool streq(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

}  // extern "C"
