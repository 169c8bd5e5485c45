// The first program of the user-mode test kernel: the sections of checks it
// runs, in this order, each counting into the same Checks record.
#pragma once

#include "common/check.h"

namespace usermode {

// Path of the helper program on the test disk.
constexpr const char* HELPER = "/tests/helper";

// The user heap's edge cases; run first, while the heap is still empty.
void heap_checks(test::Checks& c);
// The process, thread and memory calls' tables and the call entry.
void call_checks(test::Checks& c);
// Threads: creation, names, ending, several processors, freed heap pages.
void thread_checks(test::Checks& c, uint32_t processors);
// Ring-3 faults end only the faulting program.
void fault_checks(test::Checks& c);
// 200 spawns and 200 threads, twice: the second round leaks nothing.
void leak_checks(test::Checks& c);
// Spawning from the disk, ids and the focus of children.
void spawn_checks(test::Checks& c);
// The terminal protocol between helper programs.
void terminal_checks(test::Checks& c);
// Spawning with arguments, reading them, ending processes by id.
void argument_checks(test::Checks& c);

}  // namespace usermode
