// The part of <string.h> the PNG decoder uses when it is built into the
// freestanding desktop: the memory routines of the user runtime.
#pragma once

#include "runtime/memory.h"
