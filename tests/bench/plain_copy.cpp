// The fair copy (see plain_copy.h): built with the kernel's flags and without
// the loop-to-library-call transformation.
#include "plain_copy.h"

extern "C" void bench_plain_copy(uint32_t* to, const uint32_t* from, uint32_t words) {
    for (uint32_t i = 0; i < words; ++i) to[i] = from[i];
}
