// The C memory and string functions that the compiler and the kernel expect.
// Copies and fills go a word at a time (lib/mem_words.h) with the results of
// byte loops; the loops must stay loops, not be turned by the optimiser into
// calls to these very functions.
#include "lib/mem.h"

#include "lib/mem_words.h"

#define DIDED_PLAIN_LOOP __attribute__((optimize("no-tree-loop-distribute-patterns")))

extern "C" {

// Copies n bytes forward (lowest address first); returns dst. The areas
// should not overlap; where they do, the bytes are those of a forward byte
// loop.
DIDED_PLAIN_LOOP void* memcpy(void* dst, const void* src, __SIZE_TYPE__ n) {
    lib::words::copy_forward(static_cast<unsigned char*>(dst), static_cast<const unsigned char*>(src), n);
    return dst;
}

// Copies n bytes between areas that may overlap in either direction; returns dst.
DIDED_PLAIN_LOOP void* memmove(void* dst, const void* src, __SIZE_TYPE__ n) {
    unsigned char* d = static_cast<unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    if (d < s) {
        lib::words::copy_forward(d, s, n);
    } else {
        lib::words::copy_backward(d, s, n);
    }
    return dst;
}

// Stores the low byte of value into n bytes; returns dst.
DIDED_PLAIN_LOOP void* memset(void* dst, int value, __SIZE_TYPE__ n) {
    lib::words::fill(static_cast<unsigned char*>(dst), static_cast<unsigned char>(value), n);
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
