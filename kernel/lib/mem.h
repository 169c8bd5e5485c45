// Memory and string helpers that the compiler and the kernel expect.
// The size type matches the compiler's own declarations of these functions.
#pragma once

extern "C" {
void* memcpy(void* dst, const void* src, __SIZE_TYPE__ n);
void* memmove(void* dst, const void* src, __SIZE_TYPE__ n);
void* memset(void* dst, int value, __SIZE_TYPE__ n);
__SIZE_TYPE__ strlen(const char* text);
bool streq(const char* a, const char* b);
}
