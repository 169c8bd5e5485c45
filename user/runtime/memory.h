// Memory and string routines of user programs (no C library). The compiler
// may also call the memory routines for copies and fills of its own.
#pragma once

#include <stddef.h>

extern "C" {
// Copies forward (lowest address first); overlapping areas get the bytes of
// a forward byte loop.
void* memcpy(void* destination, const void* source, size_t count);
// Copies backwards when the destination lies above the source, so
// overlapping ranges are copied correctly.
void* memmove(void* destination, const void* source, size_t count);
void* memset(void* destination, int value, size_t count);
// Compare unsigned bytes; -1, 0 or 1.
int memcmp(const void* left, const void* right, size_t count);
int strcmp(const char* left, const char* right);
// At most `count` characters.
int strncmp(const char* left, const char* right, size_t count);
size_t strlen(const char* text);
}
