// The memory group of system calls: the kernel heap in use and the calling
// process's user heap (calls 4, 42, 43).
#include "abi/syscalls.h"
#include "memory/alloc.h"
#include "syscalls/common.h"
#include "syscalls/syscall.h"
#include "task/user_mode.h"

namespace kernel::syscalls {

void handle_memory(Registers* frame) {
    switch (frame->eax) {
    case abi::SYSCALL_KERNEL_HEAP_USED:
        set_result(frame, static_cast<long>(mem::MemAlloc::get_kernel_heap_used()));
        return;
    case abi::SYSCALL_HEAP_ALLOC:
        set_result(frame, user_mode_heap_alloc(frame->ebx, frame->ecx));
        return;
    case abi::SYSCALL_HEAP_FREE:
        set_result(frame, user_mode_heap_free(frame->ebx));
        return;
    default:
        set_result(frame, ERROR_NO_SYSCALL);
        return;
    }
}

}  // namespace kernel::syscalls
