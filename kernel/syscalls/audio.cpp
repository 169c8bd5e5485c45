// The audio group of system calls (call 48). The speaker driver does not
// exist yet, so the call is not served.
#include "syscalls/common.h"
#include "syscalls/syscall.h"

namespace kernel::syscalls {

void handle_audio(Registers* frame) { set_result(frame, ERROR_NO_SYSCALL); }

}  // namespace kernel::syscalls
