// The part of <stdlib.h> the PNG decoder uses when it is built into the
// freestanding desktop: only abs. Its allocations never reach a C library;
// they go through the allocator images.cpp gives it.
#pragma once

#include <stddef.h>

static inline int abs(int value) { return value < 0 ? -value : value; }
