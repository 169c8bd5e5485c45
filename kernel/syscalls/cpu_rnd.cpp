// The random-number group of system calls (call 49): values from the
// processor's entropy source through lib::rand.
#include "abi/syscalls.h"
#include "lib/rnd.h"
#include "syscalls/common.h"
#include "syscalls/syscall.h"

namespace kernel::syscalls {

void handle_cpu_rnd(Registers* frame) {
    if (frame->eax != abi::SYSCALL_RANDOM) {
        set_result(frame, ERROR_NO_SYSCALL);
        return;
    }
    // 1 to n, or 0 when no value could be produced.
    frame->eax = lib::rand(frame->ebx);
}

}  // namespace kernel::syscalls
