// lib::rand: uniform values from 1 to n by rejection sampling over the raw
// 32-bit values of the processor's entropy source.
#include "lib/rnd.h"

namespace lib {

unsigned long rand(unsigned long n) {
    if (n == 0 || !is_rdseed()) return 0;
    // 2^32 mod n in 32-bit arithmetic: values below it would make the low
    // results more likely than the high ones.
    const unsigned long threshold = (0UL - n) % n;
    for (unsigned long draw = 0; draw < RAND_MAX_DRAWS; ++draw) {
        unsigned long value = 0;
        if (!rdseed_generate(&value)) return 0;
        if (value >= threshold) return value % n + 1;
    }
    return 0;
}

}  // namespace lib
