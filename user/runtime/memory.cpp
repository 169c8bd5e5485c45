// Memory and string routines of user programs. Copies and fills go a word
// at a time with the results of byte loops (the kernel's word routines,
// kernel/lib/mem_words.h, serve both).
#include "runtime/memory.h"

#include "kernel/lib/mem_words.h"

// The loops below must stay loops: the compiler would otherwise turn them
// into calls of the very routines they implement.
#define DIDED_PLAIN_LOOP __attribute__((optimize("no-tree-loop-distribute-patterns")))

namespace {
int sign_of(int difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }
}  // namespace

extern "C" {

DIDED_PLAIN_LOOP void* memcpy(void* destination, const void* source, size_t count) {
    lib::words::copy_forward(static_cast<unsigned char*>(destination), static_cast<const unsigned char*>(source),
                             count);
    return destination;
}

DIDED_PLAIN_LOOP void* memmove(void* destination, const void* source, size_t count) {
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    if (to > from) {
        lib::words::copy_backward(to, from, count);
    } else {
        lib::words::copy_forward(to, from, count);
    }
    return destination;
}

DIDED_PLAIN_LOOP void* memset(void* destination, int value, size_t count) {
    lib::words::fill(static_cast<unsigned char*>(destination), static_cast<unsigned char>(value), count);
    return destination;
}

DIDED_PLAIN_LOOP int memcmp(const void* left, const void* right, size_t count) {
    const auto* a = static_cast<const unsigned char*>(left);
    const auto* b = static_cast<const unsigned char*>(right);
    for (size_t i = 0; i < count; ++i) {
        // Both bytes are promoted to int, so the difference lies between -255 and 255 and cannot
        // wrap.
        if (a[i] != b[i]) return sign_of(a[i] - b[i]);
    }
    return 0;
}

DIDED_PLAIN_LOOP int strncmp(const char* left, const char* right, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Plain char may be signed; without the cast a byte such as 0xC3 would turn negative and
        // sort before the ASCII letters.
        const auto a = static_cast<unsigned char>(left[i]);
        const auto b = static_cast<unsigned char>(right[i]);
        if (a != b) return sign_of(a - b);
        // Equal bytes that are zero end both strings, so nothing behind the terminators is read.
        if (a == 0) return 0;
    }
    return 0;
}

// With the largest size_t as count, a mismatch or the terminator ends the loop.
int strcmp(const char* left, const char* right) { return strncmp(left, right, static_cast<size_t>(-1)); }

DIDED_PLAIN_LOOP size_t strlen(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

}
