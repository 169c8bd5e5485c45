// The serial-device group of system calls (call 56). The serial driver does
// not exist yet, so the call is not served.
#include "syscalls/common.h"
#include "syscalls/syscall.h"

namespace kernel::syscalls {

void handle_serialdev_write(Registers* frame) { set_result(frame, ERROR_NO_SYSCALL); }

}  // namespace kernel::syscalls
