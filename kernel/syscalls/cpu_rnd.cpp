// The random-number group of system calls (call 49). The processor entropy
// routines do not exist yet, so the call is not served.
#include "syscalls/common.h"
#include "syscalls/syscall.h"

namespace kernel::syscalls {

void handle_cpu_rnd(Registers* frame) { set_result(frame, ERROR_NO_SYSCALL); }

}  // namespace kernel::syscalls
