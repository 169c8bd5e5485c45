// Random numbers from the processor's hardware entropy source (RDSEED):
// the two assembly routines of arch/i386/rnd.S and lib::rand on top of them.
#pragma once

extern "C" {
// True if the processor has RDSEED: CPUID's highest basic leaf is at least 7
// and leaf 7 sub-leaf 0 reports it in bit 18 of EBX.
bool is_rdseed();
// Runs RDSEED up to 100 times, pausing after each attempt that gave no
// value; stores the first value in *out and returns true. False for a null
// `out` or when all attempts fail.
bool rdseed_generate(unsigned long* out);
}

namespace lib {

// Raw values drawn before rand gives up on rejection.
constexpr unsigned long RAND_MAX_DRAWS = 100;

// A uniformly distributed value from 1 to n. Raw 32-bit values below
// 2^32 mod n are rejected so that every result is equally likely. Returns 0
// for n = 0, without RDSEED, when rdseed_generate fails, or after
// RAND_MAX_DRAWS rejected values.
unsigned long rand(unsigned long n);

}  // namespace lib
