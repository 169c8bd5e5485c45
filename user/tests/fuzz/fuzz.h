// The ring-3 call fuzzer: what the first program (main.cpp) and its helper
// program (helper.cpp, /fuzz/helper on the test disk) share.
//
// The helper's process name picks its role:
//   "fz-sys"            the systematic pass over every call number
//   "fz-w<i> <seed>"    worker i of the random phase, seeded
//   "fz-warm"           warm-up: threads and children up to the run's peak
//   "fz-linger"         a warm-up child: ends once its parent has ended
//   "fz-exit <status>"  calls exit with that status
// and any other name ends at once with status 0, so that a spawn made by the
// fuzzer itself with a made-up name starts a program that goes away again.
//
// Memory the calls are pointed at (no writable static data in a flat image):
//   scratch      the lowest 12 KiB of the main stack, never reached by the
//                program's own stack; below it lies an unmapped page. Kept
//                filled with PATTERN (ud2 instructions).
//   stack edge   the 16 bytes above the initial stack pointer, the last bytes
//                of the mapped stack; the page above is unmapped.
//   code         read-only image pages; the code edge is the last 4 bytes of
//                the last code page, followed by an unmapped page.
#pragma once

#include <stdint.h>

#include "common/check.h"

namespace fuzz {

constexpr const char* HELPER = "/fuzz/helper";

constexpr uint32_t SCRATCH = 0x40041000;        // USER_STACK_ADDRESS
constexpr uint32_t SCRATCH_BYTES = 0x3000;
constexpr uint32_t STACK_END = 0x40061000;      // the page above is unmapped
constexpr uint32_t STACK_EDGE = STACK_END - 16; // above the initial stack pointer
constexpr uint32_t EDGE4 = STACK_END - 4;       // 4 mapped bytes, then none
constexpr uint32_t PATTERN = 0x0B0F0B0F;        // "ud2; ud2"

// Live threads (call 24) and processes (call 31) up to which the random
// phase creates more; the warm-up goes beyond both, so the run never needs
// a thread or process slot the kernel had not made before.
constexpr uint32_t THREAD_LIMIT = 24;
constexpr uint32_t PROCESS_LIMIT = 9;
// Sleeping threads of each warm-up helper, and its lingering children.
constexpr uint32_t WARM_THREADS = 4;
constexpr uint32_t WARM_CHILDREN = 2;
constexpr uint32_t WORKERS = 4;
// Calls of each worker's random loop (the threads it starts add more).
constexpr uint32_t WORKER_CALLS = 25000;

// The main thread name of the first program once the warm-up may end.
constexpr const char* WARM_DONE = "fuzz warm done";
constexpr const char* WARM_READY = "warm ready";

// xorshift32: small, fast and fully determined by its seed.
struct Random {
    uint32_t state;
    explicit Random(uint32_t seed) : state(seed != 0 ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint32_t below(uint32_t n) { return n == 0 ? 0 : next() % n; }
    bool one_in(uint32_t n) { return below(n) == 0; }
};

// A well-spread value derived from a seed and a salt (worker seeds).
uint32_t mix(uint32_t seed, uint32_t salt);

// Failures and calls counted by one fuzzing process; its threads add to it
// with atomic increments.
struct Tally {
    uint32_t calls = 0;
    uint32_t failed = 0;
    uint32_t thread_calls = 0;
    const char* prefix = "[fuzz] ";
    bool quiet = false;  // standard output no longer reaches the kernel log
};

// Everything a fuzzing process knows about itself while it calls.
struct Context {
    Tally tally;
    Random rng{1};
    uint32_t self = 0;
    uint32_t parent = 0;
    uint32_t root_inode = 0;
    uint32_t code_edge = 0;     // last 4 bytes of the last code page
    uint32_t exec_block = 0;    // heap block of ud2 instructions (workers)
    uint32_t pids[16] = {};     // processes seen at start, children added
    uint32_t pid_count = 0;
    uint32_t heap_blocks[32] = {};
    uint32_t heap_count = 0;
    uint32_t files[8] = {};
    uint32_t file_count = 0;
    uint32_t children[8] = {};
    uint32_t child_count = 0;
    bool frame_open = false;
    bool terminal = false;
};

// Fills the scratch area and the stack edge with PATTERN.
void fill_pattern();
// Sets up the context of the calling process: ids, root inode, code edge.
void context_setup(Context& ctx, uint32_t seed, const char* prefix);
// Reports one failure line (standard output, or the serial port once the
// process is a terminal) and counts it.
void fail(Context& ctx, const char* what, uint32_t number, const uint32_t args[5], long result);

// The systematic pass: every number with interesting values in each
// argument position. Returns when done; failures are in ctx.tally.
void systematic_pass(Context& ctx);
// The random phase of one worker: `count` calls (plus those of the threads it
// starts, which end themselves).
void random_phase(Context& ctx, uint32_t count);

// Parses "R <calls> <failed>" from a helper's main thread name.
bool read_worker_report(uint32_t pid, uint32_t rounds, uint32_t& calls, uint32_t& failed);

}  // namespace fuzz
