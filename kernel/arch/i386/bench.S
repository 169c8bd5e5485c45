/* Primitives of the benchmark kernel (tests/kernel/bench.cpp); no other
 * kernel refers to them.
 *
 * bench_return_gate: an interrupt handler that returns at once, so that
 *   ring 3 can time the round trip into ring 0 and back with nothing done
 *   in between.
 * bench_read_tsc() -> edx:eax: the time-stamp counter. */
.section .text

.global bench_return_gate
.type bench_return_gate, @function
bench_return_gate:
    iret
.size bench_return_gate, . - bench_return_gate

.global bench_read_tsc
.type bench_read_tsc, @function
bench_read_tsc:
    rdtsc
    ret
.size bench_read_tsc, . - bench_read_tsc

.section .note.GNU-stack, "", @progbits
