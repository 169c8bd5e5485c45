// The one routine through which every user program enters the kernel, and
// the two calls that never return.
#include "runtime/syscalls.h"

namespace dided {

long syscall(uint32_t number, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
    long result;
    asm volatile("int $0x80"
                 : "=a"(result)
                 : "a"(number), "b"(a), "c"(b), "d"(c), "S"(d), "D"(e)
                 : "memory");
    return result;
}

// Should the kernel ever come back, wait for ever.
[[noreturn]] static void wait_for_ever() {
    for (;;) asm volatile("pause");
}

void exit(int32_t status) {
    syscall(abi::SYSCALL_EXIT, static_cast<uint32_t>(status));
    wait_for_ever();
}

void exit_thread() {
    syscall(abi::SYSCALL_EXIT_THREAD);
    wait_for_ever();
}

}  // namespace dided
