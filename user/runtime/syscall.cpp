// The one routine through which every user program enters the kernel, and
// the wrappers of the calls that never return (generated from the list in
// abi/syscalls.h like the inline ones of runtime/syscalls.h).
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

namespace {

// Should the kernel ever come back, wait for ever.
[[noreturn]] void wait_for_ever() {
    for (;;) asm volatile("pause");
}

}  // namespace

// exit (0) and exit_thread (27): the call, then wait_for_ever.
#define DIDED_NEVER_RETURNING_value(CONSTANT, name, parameters, registers)
#define DIDED_NEVER_RETURNING_never(CONSTANT, name, parameters, registers)      \
    void name parameters {                                                     \
        detail::call(abi::SYSCALL_##CONSTANT DIDED_SYSCALL_REGISTERS registers); \
        wait_for_ever();                                                       \
    }
#define DIDED_NEVER_RETURNING(number, CONSTANT, name, group, returns, parameters, registers) \
    DIDED_NEVER_RETURNING_##returns(CONSTANT, name, parameters, registers)
DIDED_SYSCALLS(DIDED_NEVER_RETURNING)
#undef DIDED_NEVER_RETURNING
#undef DIDED_NEVER_RETURNING_never
#undef DIDED_NEVER_RETURNING_value

}  // namespace dided
