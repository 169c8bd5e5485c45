// The process group of system calls (its handler is declared with the
// others in syscalls/syscall.h) and its rule of who may end whom through
// call 61: the desktop (the first user process) any process but itself,
// every other process only its own children.
#pragma once

namespace kernel::syscalls {

// Id of the first user process, the desktop.
constexpr unsigned long DESKTOP_PROCESS_ID = 1;

// Whether process `caller` may end the live process `target`, whose parent
// is `target_parent`: never itself, never the desktop (its end is the end of
// the user task) and never for id 0; the desktop may end any other process,
// any other caller only a process it started.
bool may_end_process(unsigned long caller, unsigned long target, unsigned long target_parent);

}  // namespace kernel::syscalls
