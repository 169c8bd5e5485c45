// Questions about processes that several programs ask: which process am I,
// is a given process still alive.
#pragma once

#include <stdint.h>

namespace dided {

// The calling process's id (from its thread's record); 0 if it cannot be read.
uint32_t own_process_id();
// True when some index below the process count (call 31) yields, through
// call 32, a record whose id is `pid`; false only when two walks in a row,
// each with the count unchanged around it, did not find it.
bool process_alive(uint32_t pid);

}  // namespace dided
